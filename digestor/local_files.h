// Files of a local folder tree for the digest benchmark: listing with sizes and file ids,
// and opening for the digest passes by path or, on Windows, by file id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "digestor/digest_run.h"

namespace kavo::digest {

struct LocalFile {
    std::u16string path;
    uint64_t size = 0;
    uint64_t id = 0;  // the file id (Windows) or inode number
};

// Every regular file below `root`, links not followed.
std::vector<LocalFile> ListLocalFiles(const std::u16string& root);

// Opens a file for reading by path; null when it cannot be opened.
std::unique_ptr<IOpenedFile> OpenLocalFile(const std::u16string& path);

// Opens files by id on the volume of a folder (Windows: OpenFileById relative to a handle
// on the folder). Natively there is no such call: Open gives null.
class LocalIdOpener {
  public:
    explicit LocalIdOpener(const std::u16string& folder);
    ~LocalIdOpener();
    LocalIdOpener(const LocalIdOpener&) = delete;
    LocalIdOpener& operator=(const LocalIdOpener&) = delete;
    std::unique_ptr<IOpenedFile> Open(uint64_t id);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kavo::digest
