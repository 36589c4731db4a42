// Every text looked up in the sources as Tr(u"KEY", u"English") belongs to a table that the
// language checks know: its key is there with the same English text. A key that only a call
// site knows would never be translated by the built-in languages, and a call site whose
// English differs from its table's would show one text in English and another translated.
// Reads the source tree, so it runs natively only.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "lang/language_keys.h"
#include "tests/lang/program_texts.h"

namespace kavo {
namespace {

namespace fs = std::filesystem;

struct CallSite {
    std::string file;
    std::string key;
    std::optional<std::string> english;  // none when the call site passes no literal
};

bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':';
}

// Reads the string literal body starting after `"` at `i`; escapes \" \\ \n \t are turned
// into their characters. `i` ends after the closing quote.
std::string ReadLiteral(const std::string& s, size_t& i) {
    std::string out;
    while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char e = s[i + 1];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            i += 2;
        } else {
            out += s[i++];
        }
    }
    ++i;
    return out;
}

void SkipSpace(const std::string& s, size_t& i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) != 0) {
        ++i;
    }
}

std::vector<CallSite> CallSitesOf(const std::string& file, const std::string& text) {
    std::vector<CallSite> sites;
    const std::string opener = "Tr(u\"";
    for (size_t at = text.find(opener); at != std::string::npos; at = text.find(opener, at + 1)) {
        if (at > 0 && IsIdentifierChar(text[at - 1])) {
            continue;  // another function whose name ends in Tr
        }
        size_t i = at + opener.size();
        CallSite site{file, ReadLiteral(text, i), std::nullopt};
        SkipSpace(text, i);
        if (i >= text.size() || text[i] != ',') {
            continue;  // a key made at run time ("MNUHLP_" + id)
        }
        ++i;
        SkipSpace(text, i);
        std::string english;
        bool literal = false;
        while (text.compare(i, 2, "u\"") == 0) {
            i += 2;
            english += ReadLiteral(text, i);
            literal = true;
            SkipSpace(text, i);
        }
        if (literal && i < text.size() && text[i] == ')') {
            site.english = english;
        }
        sites.push_back(std::move(site));
    }
    return sites;
}

TEST(CallSiteKeys, EveryLookedUpKeyIsInATableWithItsEnglish) {
    std::map<std::u16string, std::u16string> tables;  // normalised key -> English
    for (const LanguageKey& k : LanguageKeys()) {
        if (k.target == KeyTarget::kText) {
            tables.emplace(NormalizeTextKey(k.text_key), k.english);
        }
    }
    for (const ProgramTexts& p : AllProgramTexts()) {
        for (const std::vector<TextEntry>* list : {&p.translated, &p.english_only}) {
            for (const TextEntry& e : *list) {
                tables.emplace(NormalizeTextKey(e.key), e.english);
            }
        }
    }
    const fs::path root = KAVO_SOURCE_DIR;
    size_t seen = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const std::string top = fs::relative(it->path(), root).begin()->string();
        if (it->is_directory() && (top == "out" || top == "tests" || top[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string file = fs::relative(it->path(), root).string();
        for (const CallSite& site : CallSitesOf(file, text.str())) {
            ++seen;
            SCOPED_TRACE(site.file + ": " + site.key);
            const auto found = tables.find(NormalizeTextKey(Utf8ToUtf16(site.key)));
            ASSERT_NE(found, tables.end()) << "key in no table";
            if (site.english) {
                EXPECT_EQ(Utf16ToUtf8(found->second), *site.english);
            }
        }
    }
    EXPECT_GT(seen, 100u);  // the scan found the sources
}

TEST(CallSiteKeys, ReadsCallSites) {
    const std::string text =
        "a = Tr(u\"K.One\", u\"Say \\\"hi\\\"\\n\"\n      u\" more\");\n"
        "b = MyTr(u\"K.Not\", u\"x\");\n"
        "c = Tr(u\"K.Two\", kConstant);\n"
        "d = Tr(u\"K.Three\", one ? u\"a\" : u\"b\");\n"
        "e = Tr(u\"K_\" + ToDecimal(id), u\"\");\n";
    const std::vector<CallSite> sites = CallSitesOf("f", text);
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].key, "K.One");
    EXPECT_EQ(sites[0].english, std::optional<std::string>("Say \"hi\"\n more"));
    EXPECT_EQ(sites[1].key, "K.Two");
    EXPECT_EQ(sites[1].english, std::nullopt);
    EXPECT_EQ(sites[2].key, "K.Three");
    EXPECT_EQ(sites[2].english, std::nullopt);
}

}  // namespace
}  // namespace kavo
