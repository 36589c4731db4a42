// Random detect strings and file bytes through the detect-string tokenizer, parser and
// evaluation. Input: one option byte, a 16-bit length, that many bytes of detect string
// (each byte one UTF-16 unit, or pairs of bytes when the option says so), the rest the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "previewer/detect_string.h"

namespace {

class MemoryReader : public kavo::preview::FileReader {
  public:
    MemoryReader(const uint8_t* data, size_t size, uint64_t claimed)
        : data_(data), size_(size), claimed_(claimed) {}
    std::optional<uint64_t> Size() override { return claimed_; }
    std::optional<size_t> Read(uint8_t* buf, size_t n) override {
        const size_t k = std::min(n, size_ - pos_);
        std::memcpy(buf, data_ + pos_, k);
        pos_ += k;
        return k;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint64_t claimed_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 65536) {
        return 0;
    }
    const uint8_t options = data[0];
    size_t len = static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8);
    data += 3;
    size -= 3;
    len = std::min(len, size);
    std::u16string detect;
    if (options & 1) {
        for (size_t i = 0; i + 1 < len; i += 2) {
            detect.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        }
    } else {
        for (size_t i = 0; i < len; ++i) {
            detect.push_back(data[i]);
        }
    }
    const uint8_t* file = data + len;
    const size_t file_size = size - len;
    kavo::preview::TokenizeDetectString(detect);
    const auto matcher = kavo::preview::ParseDetectString(detect);
    if (matcher) {
        matcher->Dump();
    }
    // The size a file claims may differ from what can be read (a file growing or shrinking).
    const uint64_t claimed = (options & 2) ? (uint64_t{1} << 32) + file_size : file_size;
    const bool unreadable = (options & 4) != 0;
    kavo::preview::DetectFileInfo info(
        (options & 8) ? u"C:\\dir.x\\name" : u"C:\\dir\\name.txt",
        [&](const std::u16string&) -> std::unique_ptr<kavo::preview::FileReader> {
            if (unreadable) {
                return nullptr;
            }
            return std::make_unique<MemoryReader>(file, file_size, claimed);
        });
    const int verdict = kavo::preview::MayShow(matcher.get(), info) ? 1 : 0;
    if (matcher) {
        const int v = matcher->Match(info);
        if (v < -1 || v > 1 || (v != 0) != (verdict == 1)) {
            __builtin_trap();
        }
    }
    return 0;
}
