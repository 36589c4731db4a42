// The previewer's home folder, its command line, its settings (section KvView of kavo.ini)
// and the window placement it keeps there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::preview {

// ".kavo\" next to the program when `beside_program_exists`; otherwise HOMEDRIVE (or
// SYSTEMDRIVE) with its letter upper-cased, HOMEPATH and "\.kavo\". Ends with a backslash.
std::u16string ComputeViewerHome(const std::u16string& program_folder,
                                 bool beside_program_exists,
                                 const std::optional<std::u16string>& home_drive,
                                 const std::optional<std::u16string>& system_drive,
                                 const std::optional<std::u16string>& home_path);
// The same for this process; the per-user folder is created when missing.
std::u16string ViewerHome();
// The folder of the running program, with its last backslash.
std::u16string ViewerProgramFolder();

// The path named by the command line (the text after the program name): a path in double
// quotes loses them; a lone or unpaired quote gives an empty path.
std::u16string FileFromCommandLine(std::u16string_view command_line);

// "%d,%d,%d,%d,%d": show command and the normal window rectangle.
struct Placement {
    int show = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Placement&) const = default;
};
// Exactly five whole numbers separated by commas; nullopt otherwise.
std::optional<Placement> ParsePlacement(std::u16string_view text);
std::u16string FormatPlacement(const Placement& p);
// The placement applied at the first showing: show command 3 (maximised) stays, any other
// becomes 4 (shown without activation); a rectangle off the screen is centred, size kept.
Placement PlacementToApply(Placement saved, int screen_width, int screen_height);
// Where a window without a saved placement starts: 640 by 640 pixels at 96 DPI, grown with
// `dpi` so that as much text fits at every scaling, but never larger than the screen (a
// size of 0 is not known).
Placement InitialPlacement(int screen_width, int screen_height = 0, int dpi = 96);

// The window title for a shown path: the path and " - KvView", or "KvView" alone.
std::u16string TitleText(const std::u16string& path);

// Section KvView of the settings file. Every value is read at the moment of use, whole
// (a path is never cut), and written at once.
class ViewerSettings {
  public:
    explicit ViewerSettings(std::u16string ini_file) : ini_(std::move(ini_file)) {}

    const std::u16string& IniFile() const { return ini_; }
    std::u16string File() const;
    bool SetFile(const std::u16string& path) const;
    bool AlwaysOnTop() const;
    bool SetAlwaysOnTop(bool on) const;
    std::optional<Placement> WindowPlacement() const;
    bool SetWindowPlacement(const Placement& p) const;
    // The lister folder without trailing backslashes; "lister" next to the program when empty.
    std::u16string ListerFolder(const std::u16string& program_folder) const;

    // A value read whole, however long; `fallback` when missing.
    std::u16string Read(const std::u16string& key, const std::u16string& fallback) const;
    // Writes a value so that reading gives it back: one starting and ending with a double
    // quote gets one more pair, because reading strips a pair.
    bool Write(const std::u16string& key, const std::u16string& value) const;

  private:
    std::u16string ini_;
};

}  // namespace kavo::preview
