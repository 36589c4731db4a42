// Random search texts and folders through the search-in-folder rewrite and Go Up: the text
// before the first line feed is the search text, the rest the folder. A folder term put in
// must come out as one path term of the new text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "gui/search_box/navigation_history.h"
#include "search/query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavo;
    if (size > 4096) {
        return 0;
    }
    const std::u16string input =
        Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    const size_t split = input.find(u'\n');
    const std::u16string text = input.substr(0, split);
    std::u16string folder = split == std::u16string::npos ? u"" : input.substr(split + 1);
    gui::SearchInFolderText(text, folder);
    gui::GoUpText(text);
    // A plain drive folder ("C:\x\") replaces the text's folder part whatever else it holds.
    std::u16string plain = u"C:\\";
    for (const char16_t c : folder) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            plain.push_back(c);
        }
    }
    plain.push_back(u'\\');
    const std::u16string out = gui::SearchInFolderText(text, plain);
    std::vector<std::u16string> terms;
    std::vector<std::u16string> paths;
    GroupTokens(out, terms, paths);
    bool found = false;
    for (const std::u16string& p : paths) {
        found = found || p == plain;
    }
    if (!found) {
        abort();
    }
    return 0;
}
