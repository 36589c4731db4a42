// Every user-visible text of the windows goes through these lookups: a text key (or a menu
// command id, a dialog or control id) with the English default beside it at the call site.
// A language object, when one is active, may replace the text; without one the English
// default is used.
//
// Sound rules of every lookup:
// - A missing or empty translation gives the English text.
// - A translated text found by key is used only when its printf directives are those of the
//   English text, in the same order, with widths of at most kMaxDirectiveWidth; otherwise
//   the English text is used (a translation can never change what Format does with the
//   arguments).
// - Text keys are compared with the part before the first '.' taken without case, so
//   "msg.TooManyCustomActions" and "MSG.TooManyCustomActions" are one key.
// - Texts are stored once and never move while the language object lives: the pointers of
//   ItemText stay valid (toolbar buttons keep them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

// One text of a program's own table: its key and its English default. Every program keeps
// its texts in such a table and looks each up with Tr(entry) or TrFromTable; a language file
// translates them in its [text] section. Only a process that has chosen a language (the
// main window's) shows translations: in the others, which choose none, the same lookup
// gives the English text.
struct TextEntry {
    const char16_t* key;
    const char16_t* english;
};

// The ribbon texts of one command: a language file value "label|tooltip title|description",
// the later parts optional (empty when absent).
struct RibbonTexts {
    std::u16string label;
    std::u16string tooltip_title;
    std::u16string tooltip_description;
};

// A language: tables of translated texts. The built-in languages and language files fill
// them; lookups that miss fall back to the caller's English text.
class CMUI {
  public:
    CMUI() = default;
    virtual ~CMUI() = default;
    CMUI(const CMUI&) = delete;
    CMUI& operator=(const CMUI&) = delete;

    // Command table lookup (menu and context menu items); `fallback` when absent.
    virtual std::u16string CommandText(uint16_t id, std::u16string_view fallback) const;
    // Text table lookup; `fallback` when absent or when the translation's directives differ
    // from those of `fallback`.
    virtual std::u16string TextByKey(std::u16string_view key, std::u16string_view fallback) const;
    // Text table lookup without a fallback: the key itself when absent.
    std::u16string TextByKey(std::u16string_view key) const;
    // Id table lookup (dialog titles and control captions); `fallback` when absent.
    virtual std::u16string TextById(uint16_t id, std::u16string_view fallback) const;
    // Id table lookup without a fallback: "<UNKNOWN>" when absent.
    std::u16string TextById(uint16_t id) const;
    // Popup table lookup, by the id that LocalizeMenu derives from the popup's first item.
    std::u16string PopupText(uint16_t id, std::u16string_view fallback) const;
    // Item table lookup (toolbar button texts): a pointer into storage that lives as long as
    // this object and never moves; null when absent.
    const char16_t* ItemText(uint16_t id) const;
    // The ribbon texts of a ribbon command id; nullopt when the language has none for it.
    std::optional<RibbonTexts> RibbonText(uint16_t ribbon_id) const;
    // The name of the language as its file gives it (META-INF/language_name); may be empty.
    const std::u16string& LanguageName() const { return name_; }

    // Fills the tables of a built-in language; nothing for others.
    virtual void LoadBuiltInTexts() {}

    // Table filling; an empty text is not stored (the English text stays).
    void SetText(std::u16string_view key, std::u16string text);
    void SetCommandText(uint16_t id, std::u16string text);
    void SetIdText(uint16_t id, std::u16string text);
    void SetPopupText(uint16_t id, std::u16string text);
    void SetItemText(uint16_t id, std::u16string text);
    void SetRibbonText(uint16_t ribbon_id, std::u16string text);
    void SetLanguageName(std::u16string name) { name_ = std::move(name); }

    // Number of entries of all tables together (tests and diagnostics).
    size_t EntryCount() const;

  private:
    using IdTable = std::map<uint16_t, std::u16string_view>;
    // Stores `text` for good and returns a view of it.
    std::u16string_view Keep(std::u16string text);
    static void Put(IdTable& table, uint16_t id, std::u16string_view text);
    static std::optional<std::u16string_view> Find(const IdTable& table, uint16_t id);

    std::deque<std::u16string> store_;  // grows only; elements never move
    std::map<std::u16string, std::u16string_view, std::less<>> texts_;
    IdTable commands_;
    IdTable ids_;
    IdTable popups_;
    IdTable items_;
    IdTable ribbon_;
    std::u16string name_;
};

// The widest directive width a translation may use ("%64d").
inline constexpr size_t kMaxDirectiveWidth = 64;

// The printf directives of `text` as Format reads them (conversion letters s c d i u x X with
// their length modifiers, "%%" left out), for comparing a translation with its English
// text. `widest` receives the largest width written (0 without).
std::vector<std::u16string> FormatDirectives(std::u16string_view text, size_t* widest = nullptr);
// Whether `translation` may stand for `english`: the same directives in the same order and
// no width above kMaxDirectiveWidth.
bool SameDirectives(std::u16string_view translation, std::u16string_view english);

// The lookup form of a text key: the part before the first '.' in capitals.
std::u16string NormalizeTextKey(std::u16string_view key);

// The process's language (null: English). Set once at start, before windows exist.
void SetCurrentLanguage(std::unique_ptr<CMUI> language);
const CMUI* CurrentLanguage();

// The text of `key`, or `english` when no language replaces it.
std::u16string Tr(std::u16string_view key, std::u16string_view english);
std::u16string Tr(const TextEntry& entry);
// A program's own table of texts: the entry of `key` (compared exactly), null when the table
// has none.
const TextEntry* FindTextEntry(std::span<const TextEntry> table, std::u16string_view key);
// The text of `key` from a program's own table, through the current language; the key
// itself when the table has no such entry (a slip that shows in the window, never a crash).
std::u16string TrFromTable(std::span<const TextEntry> table, std::u16string_view key);
// The menu text of command `id`, or `english`.
std::u16string TrCommand(uint16_t id, std::u16string_view english);
// The caption of dialog or control `id`, or `english`.
std::u16string TrById(uint16_t id, std::u16string_view english);

}  // namespace kavo
