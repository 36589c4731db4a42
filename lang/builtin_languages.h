// The five built-in languages: language files in lang/builtin/, compiled into the program
// and read by the same reader as a user's language file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "lang/ui_text.h"

namespace kavo {

enum class BuiltInLanguage : uint8_t {
    kGerman,
    kFrench,
    kJapanese,
    kTraditionalChinese,
    kSimplifiedChinese,
};
inline constexpr BuiltInLanguage kBuiltInLanguages[] = {
    BuiltInLanguage::kGerman, BuiltInLanguage::kFrench, BuiltInLanguage::kJapanese,
    BuiltInLanguage::kTraditionalChinese, BuiltInLanguage::kSimplifiedChinese};

// The bytes of the compiled-in language file (UTF-8 with a byte-order mark).
std::span<const uint8_t> BuiltInLanguageBytes(BuiltInLanguage language);

// A built-in language: its tables are filled by LoadBuiltInTexts.
class CBuiltInUI : public CMUI {
  public:
    explicit CBuiltInUI(BuiltInLanguage language) : language_(language) {}
    void LoadBuiltInTexts() override;
    BuiltInLanguage Language() const { return language_; }

  private:
    BuiltInLanguage language_;
};

class CDeUI : public CBuiltInUI {
  public:
    CDeUI() : CBuiltInUI(BuiltInLanguage::kGerman) {}
};
class CFrUI : public CBuiltInUI {
  public:
    CFrUI() : CBuiltInUI(BuiltInLanguage::kFrench) {}
};
class CJaUI : public CBuiltInUI {
  public:
    CJaUI() : CBuiltInUI(BuiltInLanguage::kJapanese) {}
};
class CZh0UI : public CBuiltInUI {  // Traditional Chinese
  public:
    CZh0UI() : CBuiltInUI(BuiltInLanguage::kTraditionalChinese) {}
};
class CZhUI : public CBuiltInUI {  // Simplified Chinese
  public:
    CZhUI() : CBuiltInUI(BuiltInLanguage::kSimplifiedChinese) {}
};

// The language object of a built-in language, tables not yet filled.
std::unique_ptr<CBuiltInUI> MakeBuiltInLanguage(BuiltInLanguage language);

}  // namespace kavo
