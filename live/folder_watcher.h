// The watcher of one drive that has no change journal (or whose journal this process cannot
// read): the drive root watched with its subfolders, each read's reports turned into change
// records (live/folder_events.h) and pushed to the live index. A read that overflowed (too
// many changes between two reads) or a root that went away ends the watcher with a loss.
#pragma once

#include <memory>

#include "live/live_index.h"
#include "scan/ntfs_scan.h"

namespace kavo::live {

// `rules` must outlive the source. Windows only; elsewhere null.
std::unique_ptr<ILiveSource> MakeFolderWatcher(char16_t drive, const IIgnoreRules* rules);

}  // namespace kavo::live
