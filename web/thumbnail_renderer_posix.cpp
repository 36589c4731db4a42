#include "web/thumbnail_renderer.h"

namespace kavo::web {

// No shell to make thumbnails: "/thumb.png" is answered 404.
std::unique_ptr<IThumbnailRenderer> MakeShellThumbnailRenderer() {
    return nullptr;
}

}  // namespace kavo::web
