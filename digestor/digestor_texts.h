// Every text the digest program shows, by key with its English default, and the small text
// models of its window: numbers with thousands commas, the progress text, the rule for
// moving the progress bar, and the Start button's states.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lang/ui_text.h"

namespace kavo::digest {

// Digestor chooses no language: Text() gives these English texts, through the same lookup
// as the main window's.
inline constexpr TextEntry kTexts[] = {
    {u"DIGESTOR.TITLE", u"Kavo Digestor"},
    {u"DIGESTOR.PRESS_START", u"Press start to begin hashing."},
    {u"DIGESTOR.LOADING", u"Loading hash db.."},
    {u"DIGESTOR.START", u"&Start"},
    {u"DIGESTOR.PAUSE", u"Pause"},
    {u"DIGESTOR.RESUME", u"Resume"},
    {u"DIGESTOR.CLOSE", u"Close"},
    {u"DIGESTOR.DETAILED_LOG", u"&Detailed log"},
    {u"DIGESTOR.MENU_FILE", u"&File"},
    {u"DIGESTOR.MENU_EXIT", u"E&xit"},
    {u"DIGESTOR.MENU_HELP", u"&Help"},
    {u"DIGESTOR.MENU_ONLINE_HELP", u"&Online Help\tF1"},
    {u"DIGESTOR.MENU_ABOUT", u"&About ..."},
    {u"DIGESTOR.ABOUT", u"Digestor, Version 1.1"},
    {u"DIGESTOR.COMPLETED", u"Hash completed."},
    {u"DIGESTOR.STOPPED", u"Stopped; the digests found so far are saved."},
    {u"DIGESTOR.SAVE_FAILED", u"The digests could not be saved in %s."},
    {u"DIGESTOR.DB_DAMAGED",
     u"The database is damaged (%s); run \"kavo build\" to build it again."},
    {u"DIGESTOR.DB_UNREADABLE", u"The database in %s cannot be read."},
    {u"DIGESTOR.HASH_UNREADABLE",
     u"kavo.hash cannot be read; close the programs that use it and try again."},
    {u"DIGESTOR.HASH_DAMAGED", u"kavo.hash is damaged (%s); its digests are computed again."},
    {u"DIGESTOR.HASHING", u"Hashing %d files..."},
    {u"DIGESTOR.PROGRESS_LINE",
     u"(%d/%d, hashed: %d, full hashed: %d, %d, skipped: %d, elapsed: %02d:%02d s)..."},
    {u"DIGESTOR.CHANGED", u"Skipped, changed since the database was built: %s"},
    {u"DIGESTOR.NOT_OPENED", u"Skipped, cannot be opened: %s"},
    {u"DIGESTOR.FULL_PASS", u"Full digests of %d files that share a sampled digest and size..."},
    {u"DIGESTOR.FULL_HASHING", u"Full hashing %s, %d kb"},
    {u"DIGESTOR.FULL_PROGRESS", u"Full digests: %s"},
    {u"DIGESTOR.SUMMARY", u"hashed %d files, full hashed %d files, %d mb"},
    {u"DIGESTOR.ELAPSED", u" elapsed %d ms"},
    {u"DIGESTOR.SUMMARY_KEPT",
     u"%d files unchanged, %d files skipped, %d full digests kept, %d files opened"},
};

// The text of `key` (ASCII) in the current language; the key itself when it is not in the
// table.
std::u16string Text(std::string_view key);

// 1234567 -> "1,234,567".
std::u16string WithThousands(uint64_t n);
// "1,234/56,789 (2%)": n of total, percent n x 100 / total (a total below 2 counts as 1).
std::u16string ProgressText(uint64_t n, uint64_t total);

// Whether the progress bar moves to `n`: when n reaches the total, when n is below the
// number of files per bar pixel, when it advanced by at least that many since `last_moved`,
// or when fewer than 256 files remain.
bool ShouldMoveBar(uint64_t n, uint64_t total, uint32_t bar_width_pixels, uint64_t last_moved);

// The Start button's states and what a press does.
enum class RunState { kReady, kRunning, kPaused, kFinished };
enum class ButtonAction { kStart, kPause, kResume, kClose, kNone };
struct ButtonStep {
    ButtonAction action;
    RunState next;
};
ButtonStep PressButton(RunState state);
// The button's text key in a state.
std::string_view ButtonTextKey(RunState state);

// The --dbdir value of a command line (arguments after the program), with a trailing
// backslash; empty when absent. The option name is compared exactly.
std::u16string DbdirArgument(const std::u16string* args, size_t count);

}  // namespace kavo::digest
