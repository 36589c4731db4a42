// Every user-visible text of the windows goes through these lookups: a text key (or a menu
// command id) with the English default beside it at the call site. A language object, when
// one is active, may replace the text; without one the English default is used.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kavo {

// A language: tables of translated texts. The built-in languages and language files fill
// them; lookups that miss fall back to the caller's English text.
class CMUI {
  public:
    virtual ~CMUI() = default;
    // Command table lookup; `fallback` when absent.
    virtual std::u16string CommandText(uint16_t id, std::u16string_view fallback) const;
    // Text table lookup; `fallback` when absent.
    virtual std::u16string TextByKey(std::u16string_view key, std::u16string_view fallback) const;

    void SetText(std::u16string key, std::u16string text) {
        texts_[std::move(key)] = std::move(text);
    }
    void SetCommandText(uint16_t id, std::u16string text) { commands_[id] = std::move(text); }

  private:
    std::map<std::u16string, std::u16string, std::less<>> texts_;
    std::map<uint16_t, std::u16string> commands_;
};

// The process's language (null: English). Set once at start, before windows exist.
void SetCurrentLanguage(std::unique_ptr<CMUI> language);
const CMUI* CurrentLanguage();

// The text of `key`, or `english` when no language replaces it.
std::u16string Tr(std::u16string_view key, std::u16string_view english);
// The menu text of command `id`, or `english`.
std::u16string TrCommand(uint16_t id, std::u16string_view english);

}  // namespace kavo
