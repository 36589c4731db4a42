/*
 * Without Windows no watcher is made. The context names the root, knows no items, and lists no
 * folders.
 */
#include "live/folder_watcher.h"
#include "live/watch_hub.h"

namespace kavo::live {

std::unique_ptr<ILiveSource> MakeFolderWatcher(char16_t, const IIgnoreRules*) {
    return nullptr;
}

FolderEventContext SystemFolderContext(char16_t drive, const IIgnoreRules* rules) {
    FolderEventContext context;
    context.root = std::u16string(1, drive) + u":\\";
    context.facts = [](const std::u16string&) { return std::optional<ItemFacts>(); };
    context.rules = rules;
    return context;
}

}  // namespace kavo::live
