#include "live/folder_watcher.h"

namespace kavo::live {

std::unique_ptr<ILiveSource> MakeFolderWatcher(char16_t, const IIgnoreRules*) {
    return nullptr;
}

}  // namespace kavo::live
