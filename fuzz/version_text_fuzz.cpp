// The update check's version file from random bytes: whatever the site (or someone on the
// way to it) sends, the reading stays bounded, accepts only digits and dots, and a version
// it accepts reads back the same after printing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "gui/dialogs/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) {
        return 0;
    }
    using namespace kavo::gui;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto v = ParseVersionText(bytes);
    if (v) {
        if (v->empty() || v->size() > 4) {
            __builtin_trap();
        }
        const std::string text = kavo::Utf16ToUtf8(VersionString(*v));
        const auto again = ParseVersionText(text);
        if (!again || CompareVersions(*again, *v) != 0 || text.size() > kMostVersionChars) {
            __builtin_trap();
        }
    }
    const UpdateMessage m = UpdateCheckMessage(bytes);
    if ((m.outcome == UpdateOutcome::kFailed) == v.has_value() || m.text.empty()) {
        __builtin_trap();
    }
    if (m.outcome == UpdateOutcome::kNewer && CompareVersions(*v, CurrentVersion()) <= 0) {
        __builtin_trap();
    }
    return 0;
}
