// The shell's thumbnail of a file as pixels, for the list's thumbnail view (run on the
// loader's thread, which has COM initialised).
#pragma once

#include <string>

#include "gui/list/thumbnail_model.h"

namespace kavo::gui {

// The thumbnail of `path` at `size` pixels, top-down BGRA; empty when the shell has none
// (the list then shows the file's icon).
ThumbnailPixels ShellThumbnailPixels(const std::u16string& path, int size);

}  // namespace kavo::gui
