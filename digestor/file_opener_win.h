// The digest program's file access on Windows: by file id through a handle on the drive
// root (OpenFileById), or by path, as ChooseRoute decides; reads at offsets.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "database/loaded_database.h"
#include "digestor/digest_run.h"
#include "digestor/open_route.h"
#include "platform/unique_handle_win.h"

namespace kavo::digest {

class Win32FileOpener : public IFileOpener {
  public:
    // Which routes may be taken (the benchmark compares them).
    enum class Routes { kChosen, kPathOnly, kIdOnly };

    explicit Win32FileOpener(const LoadedDatabase& db, Routes routes = Routes::kChosen);

    std::unique_ptr<IOpenedFile> Open(const InputFile& file) override;
    std::u16string PathOf(const InputFile& file) override;

    uint32_t OpenedById() const { return by_id_; }
    uint32_t OpenedByPath() const { return by_path_; }

    // Opens a handle for reading: by path, or by id relative to the root handle `root`.
    static win::FileHandle OpenPath(const std::u16string& path);
    static win::FileHandle OpenId(HANDLE root, uint64_t file_id);
    static std::unique_ptr<IOpenedFile> Wrap(win::FileHandle handle);

  private:
    struct Drive {
        bool asked = false;
        std::optional<CurrentVolume> now;
        win::FileHandle root;  // opened on first use, no access rights
    };
    Drive& DriveOf(uint32_t index);

    const LoadedDatabase& db_;
    Routes routes_;
    std::array<Drive, kDriveSlotCount> drives_;
    uint32_t by_id_ = 0;
    uint32_t by_path_ = 0;
};

}  // namespace kavo::digest
