/*
 * Parses detection strings into a tree of matchers and tests files against that tree.
 * TokenizeDetectString splits the text into words, operators, quoted strings and whole
 * parenthesised groups. Parse then builds the tree, splitting at top-level | and then at &, and
 * recursing into groups up to kMaxDetectDepth; a part that states no condition yields null and is
 * dropped. Every Match returns 1 for true, 0 for false or -1 for unknown. Matches consult a
 * DetectFileInfo, which opens the file, measures it and reads its head only when a test first
 * needs them, and then caches each result.
 */
#include "previewer/detect_string.h"

#include <algorithm>

#include "base/case_map.h"
#include "base/text.h"

namespace kavo::preview {

DetectFileInfo::DetectFileInfo(std::u16string path, Opener opener)
    : path_(std::move(path)), opener_(std::move(opener)) {}

const std::u16string& DetectFileInfo::Extension() {
    // The extension is computed once and cached, an empty one included.
    if (!ext_) {
        ext_.emplace();
        const size_t dot = path_.rfind(u'.');
        if (dot != std::u16string::npos) {
            std::u16string ext = path_.substr(dot + 1);
            // A backslash after the last dot means the dot belongs to a folder: C:\a.b\file has no
            // extension, x.txt gives TXT, and a name ending in a dot gives an empty extension.
            if (ext.find(u'\\') == std::u16string::npos) {
                *ext_ = Upper(ext);
            }
        }
    }
    return *ext_;
}

FileReader* DetectFileInfo::Reader() {
    // The opener runs at most once; a null result is kept and not retried.
    if (!open_tried_) {
        open_tried_ = true;
        reader_ = opener_(path_);
    }
    return reader_.get();
}

int64_t DetectFileInfo::Size() {
    if (!size_) {
        FileReader* r = Reader();
        const std::optional<uint64_t> size = r ? r->Size() : std::nullopt;
        // The size is -1 when there is no reader, the size is unknown or it exceeds INT64_MAX;
        // SIZE tests then compare -1, so SIZE < 10 holds for a file that cannot be opened.
        size_ =
            size && *size <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(*size) : -1;
    }
    return *size_;
}

const std::string* DetectFileInfo::Head() {
    if (!head_tried_) {
        head_tried_ = true;
        if (FileReader* r = Reader()) {
            // At most kDetectHeadBytes are read, once; every byte test and FIND test works on this
            // prefix only.
            head_ = ReadUpTo(*r, kDetectHeadBytes);
        }
    }
    return head_ ? &*head_ : nullptr;
}

namespace {

bool IsGroup(std::u16string_view t) {
    return t.size() >= 2 && t.front() == u'(' && t.back() == u')';
}

std::u16string_view Unquote(std::u16string_view t) {
    if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') {
        return t.substr(1, t.size() - 2);
    }
    return t;
}

// -1 unknown operator, else the result of comparing with the operator's first character.
template <typename T>
int Compare(std::u16string_view op, const T& a, const T& b) {
    // Only the operator's first character counts, so != tests inequality; an empty or unknown
    // operator gives -1.
    switch (op.empty() ? u'\0' : op[0]) {
        case u'=':
            return a == b ? 1 : 0;
        case u'!':
            return a != b ? 1 : 0;
        case u'<':
            return a < b ? 1 : 0;
        case u'>':
            return a > b ? 1 : 0;
        default:
            return -1;
    }
}

char16_t UpperAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

class CCompositeMatcher : public CMatcher {
  public:
    void Add(std::unique_ptr<CMatcher> child) { children_.push_back(std::move(child)); }
    size_t Count() const { return children_.size(); }

  protected:
    std::u16string DumpAs(const char16_t* name) const {
        std::u16string s = name;
        s += u'(';
        for (size_t i = 0; i < children_.size(); ++i) {
            if (i) {
                s += u", ";
            }
            s += children_[i]->Dump();
        }
        return s + u')';
    }
    std::vector<std::unique_ptr<CMatcher>> children_;
};

class COrMatcher : public CCompositeMatcher {
  public:
    // Returns 1 at the first true child, so later children and their file reads are skipped;
    // otherwise -1 if any child was unknown, else 0.
    int Match(DetectFileInfo& file) const override {
        bool unknown = false;
        for (const auto& c : children_) {
            const int v = c->Match(file);
            if (v == 1) {
                return 1;
            }
            unknown = unknown || v == -1;
        }
        return unknown ? -1 : 0;
    }
    std::u16string Dump() const override { return DumpAs(u"OR"); }
};

class CAndMatcher : public CCompositeMatcher {
  public:
    int Match(DetectFileInfo& file) const override {
        bool any_true = false;
        for (const auto& c : children_) {
            const int v = c->Match(file);
            // Returns 0 at the first false child; unknown children are neutral, so AND(true,
            // unknown) is 1, and only a list where every child is unknown gives -1.
            if (v == 0) {
                return 0;
            }
            any_true = any_true || v == 1;
        }
        return any_true ? 1 : -1;
    }
    std::u16string Dump() const override { return DumpAs(u"AND"); }
};

class CNotMatcher : public CMatcher {
  public:
    explicit CNotMatcher(std::unique_ptr<CMatcher> child) : child_(std::move(child)) {}
    int Match(DetectFileInfo& file) const override {
        const int v = child_->Match(file);
        // Swaps 1 and 0 and leaves unknown as unknown.
        return v == -1 ? -1 : 1 - v;
    }
    std::u16string Dump() const override { return u"NOT(" + child_->Dump() + u")"; }

  private:
    std::unique_ptr<CMatcher> child_;
};

class CExtMatcher : public CMatcher {
  public:
    CExtMatcher(std::u16string op, std::u16string_view value)
        : op_(std::move(op)), value_(Upper(Unquote(value))) {}
    int Match(DetectFileInfo& file) const override {
        return Compare(op_, file.Extension(), value_);
    }
    std::u16string Dump() const override { return u"EXT " + op_ + u" \"" + value_ + u"\""; }

  private:
    std::u16string op_;
    std::u16string value_;
};

class CSizeMatcher : public CMatcher {
  public:
    CSizeMatcher(std::u16string op, int64_t value) : op_(std::move(op)), value_(value) {}
    int Match(DetectFileInfo& file) const override { return Compare(op_, file.Size(), value_); }
    std::u16string Dump() const override { return u"SIZE " + op_ + u" " + ToDecimal(value_); }

  private:
    std::u16string op_;
    int64_t value_;
};

class CByteMatcher : public CMatcher {
  public:
    // `offset` nullopt: the offset was not an unsigned number; such a test never matches.
    CByteMatcher(std::optional<uint64_t> offset, std::u16string op, int64_t value)
        : offset_(offset), op_(std::move(op)), value_(value) {}
    int Match(DetectFileInfo& file) const override {
        // A bad offset, a missing head or an offset past the head's end gives false, not unknown.
        if (!offset_) {
            return 0;
        }
        const std::string* head = file.Head();
        if (head == nullptr || *offset_ >= head->size()) {
            return 0;
        }
        // The byte is read as unsigned, 0 to 255, before the comparison.
        const int64_t byte = static_cast<unsigned char>((*head)[static_cast<size_t>(*offset_)]);
        return Compare(op_, byte, value_);
    }
    std::u16string Dump() const override {
        return u"[" + (offset_ ? ToDecimalUnsigned(*offset_) : std::u16string(u"?")) + u"] " + op_ +
               u" " + ToDecimal(value_);
    }

  private:
    std::optional<uint64_t> offset_;
    std::u16string op_;
    int64_t value_;
};

class CFindMatcher : public CMatcher {
  public:
    CFindMatcher(std::u16string_view text, bool ignore_case) : ignore_case_(ignore_case) {
        for (char16_t c : text) {
            if (ignore_case) {
                c = UpperAscii(c);
            }
            // Only the low 8 bits of each unit are kept, so é (U+00E9) becomes byte 0xE9.
            bytes_.push_back(static_cast<char>(c & 0xFF));
        }
    }
    int Match(DetectFileInfo& file) const override {
        const std::string* head = file.Head();
        if (head == nullptr) {
            return 0;
        }
        if (!ignore_case_) {
            // An empty pattern is found at position 0, so it matches any head that could be read.
            return head->find(bytes_) != std::string::npos ? 1 : 0;
        }
        // The copy of the head has ASCII a–z uppercased, the same folding the constructor applied
        // to the pattern.
        std::string upper = *head;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 32);
            }
        }
        return upper.find(bytes_) != std::string::npos ? 1 : 0;
    }
    std::u16string Dump() const override {
        return (ignore_case_ ? u"FINDI \"" : u"FIND \"") + AsciiToUtf16(bytes_) + u"\"";
    }

  private:
    std::string bytes_;
    bool ignore_case_;
};

// "123" -> 123; anything but decimal digits, or a value above 64 bits -> nullopt.
std::optional<uint64_t> ParseUnsigned(std::u16string_view s) {
    if (s.empty()) {
        return std::nullopt;
    }
    uint64_t v = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const uint64_t d = c - u'0';
        // This checks whether v * 10 + d would exceed UINT64_MAX: 18446744073709551615 parses,
        // while 18446744073709551616 gives nullopt.
        if (v > (UINT64_MAX - d) / 10) {
            return std::nullopt;
        }
        v = v * 10 + d;
    }
    return v;
}

std::unique_ptr<CMatcher> Parse(const std::vector<std::u16string>& tokens, int depth);

std::unique_ptr<CMatcher> ParseText(std::u16string_view text, int depth) {
    // Only nested parentheses raise the depth; past kMaxDetectDepth the group states no condition.
    if (depth > kMaxDetectDepth) {
        return nullptr;
    }
    return Parse(TokenizeDetectString(text), depth);
}

std::unique_ptr<CMatcher> ParseSingle(const std::u16string& token, int depth) {
    if (IsGroup(token)) {
        // The parentheses are stripped and the inside is tokenized again, one level deeper.
        return ParseText(std::u16string_view(token).substr(1, token.size() - 2), depth + 1);
    }
    return nullptr;  // FORCE, MULTIMEDIA and any other lone word
}

// Parts between `sep` tokens become children of `composite`; parts without a condition are
// dropped, and a composite left without children states no condition either.
std::unique_ptr<CMatcher> ParseJoined(const std::vector<std::u16string>& tokens,
                                      const char16_t* sep,
                                      std::unique_ptr<CCompositeMatcher> composite,
                                      int depth) {
    std::vector<std::u16string> part;
    // Each part is parsed at the same depth; a part with no condition, such as the empty one in A
    // | | B, is dropped.
    auto flush = [&] {
        if (auto child = Parse(part, depth)) {
            composite->Add(std::move(child));
        }
        part.clear();
    };
    for (const std::u16string& t : tokens) {
        if (t == sep) {
            flush();
        } else {
            part.push_back(t);
        }
    }
    flush();
    // A composite with a single child is still kept: EXT = TXT | FORCE becomes an OR holding only
    // the EXT test.
    if (composite->Count() == 0) {
        return nullptr;
    }
    return composite;
}

std::unique_ptr<CMatcher> Parse(const std::vector<std::u16string>& tokens, int depth) {
    if (tokens.empty()) {
        return nullptr;
    }
    if (tokens.size() == 1) {
        return ParseSingle(tokens[0], depth);
    }
    // Groups are single tokens, so only top-level operators are seen here; | is split first, which
    // makes & bind tighter: A & B | C becomes OR(AND(A, B), C).
    if (std::find(tokens.begin(), tokens.end(), u"|") != tokens.end()) {
        return ParseJoined(tokens, u"|", std::make_unique<COrMatcher>(), depth);
    }
    if (std::find(tokens.begin(), tokens.end(), u"&") != tokens.end()) {
        return ParseJoined(tokens, u"&", std::make_unique<CAndMatcher>(), depth);
    }
    // Keywords are compared in upper case, so ext and findi work too; the operator token is used
    // as written.
    const std::u16string first = Upper(tokens[0]);
    if (tokens.size() == 3) {
        if (first == u"EXT") {
            return std::make_unique<CExtMatcher>(tokens[1], tokens[2]);
        }
        if (first == u"SIZE") {
            return std::make_unique<CSizeMatcher>(tokens[1], ParseLeadingInt64(tokens[2]));
        }
        // A byte test has the form [offset] op value.
        if (first.size() >= 2 && first.front() == u'[' && first.back() == u']') {
            const std::u16string& v = tokens[2];
            int64_t value = 0;
            if (!v.empty() && v[0] == u'"') {
                // A quoted value stands for its first character's code: "M" gives 77, and a lone
                // quote gives 0.
                value = v.size() >= 2 ? v[1] : 0;
            } else {
                value = ParseLeadingInt64(v);
            }
            return std::make_unique<CByteMatcher>(
                ParseUnsigned(std::u16string_view(first).substr(1, first.size() - 2)), tokens[1],
                value);
        }
    }
    if (tokens.size() == 2) {
        // The tokenizer splits !(...) into ! and the group, and negation accepts only a group.
        if (first == u"!") {
            auto inner = ParseSingle(tokens[1], depth);
            return inner ? std::make_unique<CNotMatcher>(std::move(inner)) : nullptr;
        }
        if ((first == u"FIND" || first == u"FINDI") && IsGroup(tokens[1])) {
            const std::u16string_view inside =
                std::u16string_view(tokens[1]).substr(1, tokens[1].size() - 2);
            // The group's inside is unquoted, so FIND ("MZ") searches for MZ; the inside is not
            // trimmed, so spaces around the quotes stay in the pattern.
            return std::make_unique<CFindMatcher>(Unquote(inside), first == u"FINDI");
        }
    }
    return nullptr;
}

}  // namespace

std::vector<std::u16string> TokenizeDetectString(std::u16string_view text) {
    std::vector<std::u16string> tokens;
    std::u16string word;
    auto flush = [&] {
        if (!word.empty()) {
            tokens.push_back(std::move(word));
            word.clear();
        }
    };
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        // Whitespace only ends the current word.
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            flush();
            ++i;
        } else if (c == u'(') {
            flush();
            // A group runs to its matching ), counting nesting, or to the end of the text when it
            // is unbalanced; it is kept whole, with its parentheses.
            size_t j = i;
            int open = 0;
            for (; j < text.size(); ++j) {
                if (text[j] == u'(') {
                    ++open;
                } else if (text[j] == u')' && --open == 0) {
                    break;
                }
            }
            const size_t end = j < text.size() ? j + 1 : text.size();
            tokens.emplace_back(text.substr(i, end - i));
            i = end;
        } else if (c == u'"') {
            flush();
            // A quoted string runs to the next quote, or to the end when it is never closed, and
            // keeps its quotes.
            const size_t close = text.find(u'"', i + 1);
            const size_t end = close == std::u16string_view::npos ? text.size() : close + 1;
            tokens.emplace_back(text.substr(i, end - i));
            i = end;
        } else if (c == u'!' && i + 1 < text.size() && text[i + 1] == u'=') {
            flush();
            tokens.emplace_back(u"!=");
            i += 2;
        } else if (c == u'&' || c == u'|' || c == u'<' || c == u'=' || c == u'>') {
            flush();
            tokens.emplace_back(1, c);
            ++i;
        } else {
            word.push_back(c);
            ++i;
        }
    }
    flush();
    // For example, EXT = "txt" | SIZE > 10 gives the tokens EXT, =, "txt", |, SIZE, >, 10.
    return tokens;
}

std::unique_ptr<CMatcher> ParseDetectString(std::u16string_view text) {
    // Parsing starts at depth 0; the result is null when the text states no condition.
    return ParseText(text, 0);
}

}  // namespace kavo::preview
