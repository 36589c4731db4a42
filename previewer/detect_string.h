// The detect-string language of lister plugins: which files a plugin says it can show.
//
//   EXT="TXT" | EXT="INI"        EXT="JPG" & SIZE<100000        [0]="M" & [1]="Z"
//   FINDI("hello")               !(EXT="TXT")                   MULTIMEDIA
//
// A detect string comes from a plugin, so it is untrusted: offsets are unsigned 64-bit
// numbers checked against the bytes read, groups nest at most kMaxDetectDepth deep, and
// nothing is read outside the first kDetectHeadBytes bytes of the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "previewer/file_reader.h"

namespace kavo::preview {

constexpr size_t kDetectHeadBytes = 8192;
constexpr int kMaxDetectDepth = 32;

// What a match run knows about one file. Extension, size and first bytes are each found
// on first use and kept; the file is opened at most once.
class DetectFileInfo {
  public:
    using Opener = std::function<std::unique_ptr<FileReader>(const std::u16string&)>;
    explicit DetectFileInfo(std::u16string path, Opener opener = OpenFileReader);

    // The text after the last "." of the path, upper-cased; empty when there is no "." or
    // that text holds a backslash.
    const std::u16string& Extension();
    // The size in bytes; -1 when the file cannot be opened.
    int64_t Size();
    // The first bytes of the file (at most kDetectHeadBytes); nullptr when it cannot be read.
    const std::string* Head();

  private:
    FileReader* Reader();

    std::u16string path_;
    Opener opener_;
    std::optional<std::u16string> ext_;
    std::optional<int64_t> size_;
    std::unique_ptr<FileReader> reader_;
    bool open_tried_ = false;
    bool head_tried_ = false;
    std::optional<std::string> head_;
};

// A node of a parsed detect string. Match answers 1 (true), 0 (false) or -1 (unknown).
class CMatcher {
  public:
    virtual ~CMatcher() = default;
    virtual int Match(DetectFileInfo& file) const = 0;
    // A readable form of the tree, for tests and logs: OR(EXT = "TXT", SIZE < 5).
    virtual std::u16string Dump() const = 0;
};

// Splits a detect string into tokens: words, groups "(...)" with their parentheses,
// quoted texts with their quotes, and the operators & | < = > !=.
std::vector<std::u16string> TokenizeDetectString(std::u16string_view text);

// Parses a detect string; nullptr when it states no condition (every file is offered).
std::unique_ptr<CMatcher> ParseDetectString(std::u16string_view text);

// Three-valued answer of a parsed detect string for a file: 1 and -1 mean "offer it".
inline bool MayShow(const CMatcher* matcher, DetectFileInfo& file) {
    return matcher == nullptr || matcher->Match(file) != 0;
}

}  // namespace kavo::preview
