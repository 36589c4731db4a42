// Random request bytes through the build service's request parser (what any local program
// can send to the service's pipe), its reply reader, and the command-line writer: an
// accepted request must encode back to itself, and the command line written for it must
// read back as exactly its arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "indexer/build_request.h"
#include "indexer/command_line.h"

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const RequestParse parsed = ParseBuildRequest(bytes);
    if (parsed.request) {
        if (!parsed.error.empty()) {
            std::abort();
        }
        const std::optional<std::string> again = EncodeBuildRequest(*parsed.request);
        if (!again || *again != bytes) {
            std::abort();
        }
        std::vector<std::u16string> want = {u"C:\\Program Files\\Kavo\\kavo.exe"};
        const std::vector<std::u16string> args = ServiceBuildArguments(*parsed.request);
        want.insert(want.end(), args.begin(), args.end());
        const std::optional<std::u16string> line = BuildCommandLine(want[0], args);
        if (!line || SplitCommandLine(*line) != want) {
            std::abort();
        }
    } else if (parsed.error.empty()) {
        std::abort();  // a refusal always says why
    }
    ParseReply(bytes);

    // The same bytes as arguments (UTF-16 units, split at zero units) must come back whole.
    std::vector<std::u16string> args(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(c);
        }
    }
    const std::optional<std::u16string> line = BuildCommandLine(u"C:\\kavo.exe", args);
    if (line) {
        std::vector<std::u16string> want = {u"C:\\kavo.exe"};
        want.insert(want.end(), args.begin(), args.end());
        if (SplitCommandLine(*line) != want) {
            std::abort();
        }
    }
    return 0;
}
