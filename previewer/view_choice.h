// Which view shows a path, and the binary test of files without a known extension.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "previewer/file_reader.h"

namespace kavo::preview {

enum class ViewKind { kNull, kLister, kFolder, kText, kThumb, kVisio };

struct ViewChoice {
    ViewKind kind = ViewKind::kNull;
    std::u16string text_key;  // for kNull: the text key of the message before the path
    bool operator==(const ViewChoice&) const = default;
};

// What the choice asks about the path, in this order, each at most once.
class ViewFacts {
  public:
    virtual ~ViewFacts() = default;
    virtual bool Exists(const std::u16string& path) = 0;
    // True when a lister plugin has opened a window for the path.
    virtual bool ListerShows(const std::u16string& path) = 0;
    virtual bool IsFolder(const std::u16string& path) = 0;
    virtual bool LooksBinary(const std::u16string& path) = 0;
};

ViewChoice ChooseView(const std::u16string& path, ViewFacts& facts);

// The extension with its dot, lower-cased (".jpg"); empty when the name has none or when it
// holds anything but ASCII letters and digits.
std::u16string PlainExtension(std::u16string_view path);

// Files above this size are taken as binary without reading them.
constexpr uint64_t kBinaryTestMaxFile = 0x8000000;
// The test stops with "text" once more than this many bytes were scanned.
constexpr uint64_t kBinaryTestScan = 0x400000;

// The binary test: a byte of 1-6, 11, 14-26 or 28-31, or two zero bytes in a row. A file that
// cannot be opened (nullptr) or read counts as binary.
bool LooksBinary(FileReader* reader);

// Incremental form of the same test over consecutive blocks.
class BinaryScanner {
  public:
    // True as soon as the bytes seen so far show a binary file.
    bool Feed(const uint8_t* data, size_t n);

  private:
    bool last_zero_ = false;
};

}  // namespace kavo::preview
