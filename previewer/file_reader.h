// Sequential reading of one file for the previews: opened with shared read (others may go
// on writing or deleting it), read from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kavo::preview {

class FileReader {
  public:
    virtual ~FileReader() = default;
    // The size in bytes, nullopt when the system cannot tell it.
    virtual std::optional<uint64_t> Size() = 0;
    // Reads up to `n` bytes at the current position: the count read, 0 at the end,
    // nullopt on a read error.
    virtual std::optional<size_t> Read(uint8_t* buf, size_t n) = 0;
};

// Opens the file at `path`; nullptr when it cannot be opened (missing, locked, a folder).
std::unique_ptr<FileReader> OpenFileReader(const std::u16string& path);

// Reads from `reader` until `max` bytes or the end; nullopt on a read error.
std::optional<std::string> ReadUpTo(FileReader& reader, uint64_t max);

}  // namespace kavo::preview
