/*
 * Finds the previewer's settings folder, takes the file path from its command line and keeps its
 * settings in section KvView through the platform profile calls. ViewerHome prefers a kavo.ini
 * file beside the program, then a .kavo folder there, then a per-user .kavo folder built by
 * ComputeViewerHome. The placement helpers turn the stored five-number text into a window
 * rectangle that can be shown. ViewerSettings holds only the file name; each value is read from
 * the file when asked for and written at once.
 */
#include "previewer/viewer_settings.h"

#include <algorithm>
#include <vector>

#include "base/case_map.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace kavo::preview {

namespace {
const char16_t kSection[] = u"KvView";
}

std::u16string ComputeViewerHome(const std::u16string& program_folder,
                                 bool beside_program_exists,
                                 const std::optional<std::u16string>& home_drive,
                                 const std::optional<std::u16string>& system_drive,
                                 const std::optional<std::u16string>& home_path) {
    if (beside_program_exists) {
        return program_folder + u".kavo\\";
    }
    std::u16string folder = home_drive ? *home_drive : system_drive.value_or(u"");
    if (!folder.empty()) {
        folder[0] = UpperUnit(folder[0]);
    }
    folder += home_path.value_or(u"");
    folder += u"\\.kavo\\";
    return folder;
}

std::u16string ViewerProgramFolder() {
    const std::u16string path = platform::ProgramPath(32768);
    const size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string ViewerHome() {
    const std::u16string program_folder = ViewerProgramFolder();
    // A portable copy (a kavo.ini beside the programs) keeps its settings there.
    if (platform::FileExists(program_folder + u"kavo.ini") &&
        !platform::IsDirectory(program_folder + u"kavo.ini")) {
        return program_folder;
    }
    const bool beside = platform::IsDirectory(program_folder + u".kavo");
    const std::u16string home =
        ComputeViewerHome(program_folder, beside, platform::GetEnv(u"HOMEDRIVE"),
                          platform::GetEnv(u"SYSTEMDRIVE"), platform::GetEnv(u"HOMEPATH"));
    if (!beside) {
        // MakeDirectory gets the path without its trailing backslash; a .kavo folder beside the
        // program is not created here.
        platform::MakeDirectory(home.substr(0, home.size() - 1));
    }
    return home;
}

std::u16string FileFromCommandLine(std::u16string_view line) {
    while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == u' ' || line.front() == u'\t')) {
        line.remove_prefix(1);
    }
    // Spaces and tabs are already trimmed from both ends; an unquoted line is kept whole, inner
    // spaces included. A quoted "a b" gives a b, while a lone quote or an unclosed "a b gives an
    // empty path.
    if (line.empty() || line.front() != u'"') {
        return std::u16string(line);
    }
    if (line.size() < 2 || line.back() != u'"') {
        return {};
    }
    return std::u16string(line.substr(1, line.size() - 2));
}

std::optional<Placement> ParsePlacement(std::u16string_view text) {
    const std::vector<std::u16string> parts = Split(text, u',');
    if (parts.size() != 5) {
        return std::nullopt;
    }
    int v[5];
    for (size_t i = 0; i < 5; ++i) {
        std::u16string_view p = parts[i];
        // Only leading spaces are removed here; any part that ParseInt64 rejects makes the whole
        // placement nullopt.
        while (!p.empty() && p.front() == u' ') {
            p.remove_prefix(1);
        }
        const std::optional<int64_t> n = ParseInt64(p);
        // Checked in 64 bits before narrowing, so an out-of-range number is rejected instead of
        // wrapped.
        if (!n || *n < INT32_MIN || *n > INT32_MAX) {
            return std::nullopt;
        }
        v[i] = static_cast<int>(*n);
    }
    return Placement{v[0], v[1], v[2], v[3], v[4]};
}

std::u16string FormatPlacement(const Placement& p) {
    return ToDecimal(p.show) + u"," + ToDecimal(p.left) + u"," + ToDecimal(p.top) + u"," +
           ToDecimal(p.right) + u"," + ToDecimal(p.bottom);
}

Placement PlacementToApply(Placement p, int screen_width, int screen_height) {
    p.show = p.show == 3 ? 3 : 4;
    // Off the screen means: the left edge within 64 pixels of the right side, the top within 128
    // of the bottom or above 0, or the right or bottom edge at 64 or less.
    const bool unusable = p.left >= screen_width - 64 || p.top >= screen_height - 128 ||
                          p.top < 0 || p.right <= 64 || p.bottom <= 64;
    if (unusable) {
        // Worked in 64 bits so the differences cannot overflow; on a 1920 by 1080 screen, {1,
        // 2000, 100, 2800, 700} becomes {4, 560, 240, 1360, 840}.
        const int64_t w = static_cast<int64_t>(p.right) - p.left;
        const int64_t h = static_cast<int64_t>(p.bottom) - p.top;
        const int64_t left = (screen_width - w) / 2;
        const int64_t top = (screen_height - h) / 2;
        p.left = static_cast<int>(left);
        p.top = static_cast<int>(top);
        p.right = static_cast<int>(left + w);
        p.bottom = static_cast<int>(top + h);
    }
    return p;
}

Placement InitialPlacement(int screen_width, int screen_height, int dpi) {
    constexpr int kTop = 120;
    // At 144 DPI the side is 960; the clamp keeps it between 640 and 3200.
    const int side = 640 * std::clamp(dpi, 96, 480) / 96;
    const int width = screen_width > 0 ? std::min(side, screen_width) : side;
    const int height = screen_height > kTop ? std::min(side, screen_height - kTop) : side;
    // On a 1920 by 1080 screen at 96 DPI this gives {1, 1216, 120, 1856, 760}.
    const int x = (screen_width - width) * 95 / 100;  // 0.95 of the free width
    return Placement{1, x, kTop, x + width, kTop + height};
}

std::u16string TitleText(const std::u16string& path) {
    return path.empty() ? std::u16string(u"KvView") : VisibleText(path) + u" - KvView";
}

std::u16string ViewerSettings::Read(const std::u16string& key,
                                    const std::u16string& fallback) const {
    // A read fills at most buffer - 1 units; a value that fills them may be cut, so it is
    // read again with a larger buffer.
    for (size_t buffer = 256;; buffer *= 4) {
        // The buffer grows 256, 1024, 4096 and so on up to 1048576, where the value is returned as
        // read; a 255-unit value fills a 256-unit buffer and is read again.
        std::u16string v = platform::ProfileReadString(ini_, kSection, key, fallback, buffer);
        if (v.size() + 1 < buffer || buffer >= (1u << 20)) {
            return v;
        }
    }
}

bool ViewerSettings::Write(const std::u16string& key, const std::u16string& value) const {
    // Only a value quoted at both ends gains a pair: "x" is stored as ""x"", while a value with a
    // single quote is written unchanged.
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
        return platform::ProfileWriteString(ini_, kSection, key, u"\"" + value + u"\"");
    }
    return platform::ProfileWriteString(ini_, kSection, key, value);
}

std::u16string ViewerSettings::File() const {
    return Read(u"File", u"");
}

bool ViewerSettings::SetFile(const std::u16string& path) const {
    return Write(u"File", path);
}

bool ViewerSettings::AlwaysOnTop() const {
    // A missing value means on; anything other than "1" means off.
    return Read(u"AlwaysOnTop", u"1") == u"1";
}

bool ViewerSettings::SetAlwaysOnTop(bool on) const {
    return Write(u"AlwaysOnTop", on ? u"1" : u"0");
}

std::optional<Placement> ViewerSettings::WindowPlacement() const {
    return ParsePlacement(Read(u"WindowPlacement", u""));
}

bool ViewerSettings::SetWindowPlacement(const Placement& p) const {
    return Write(u"WindowPlacement", FormatPlacement(p));
}

std::u16string ViewerSettings::ListerFolder(const std::u16string& program_folder) const {
    std::u16string folder = Read(u"ListerPath", u"");
    // "D:\plug\\" gives "D:\plug"; when the setting is empty, program_folder must end with a
    // backslash, as ViewerProgramFolder's does.
    while (!folder.empty() && folder.back() == u'\\') {
        folder.pop_back();
    }
    return folder.empty() ? program_folder + u"lister" : folder;
}

}  // namespace kavo::preview
