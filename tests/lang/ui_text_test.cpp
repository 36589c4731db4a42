/*
 * Checks the language object CMUI and the process-wide current language that Tr, TrCommand, TrById
 * and TrFromTable read. Lookups by text key, command id, numeric id and item id give the caller's
 * English text when no usable translation is set, and a translation is used only if its format
 * directives agree with the English ones. Text keys match with the part before the dot compared
 * without case, item texts keep their address when set again, and program tables of TextEntry go
 * through the current language. Tests that choose a current language set it back to null before
 * they end, so the next test starts with none.
 */
#include "lang/ui_text.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace kavo {
namespace {

// An empty translation counts as missing. Without a fallback argument TextByKey returns the key
// itself and TextById returns "<UNKNOWN>". ItemText gives null for an id with no item text, and
// the two empty sets leave EntryCount at 0.
TEST(UiText, MissingOrEmptyFallsBackToEnglish) {
    CMUI l;
    l.SetText(u"MSG.READY_STATUS", u"");
    l.SetCommandText(40005, u"");
    EXPECT_EQ(l.TextByKey(u"MSG.READY_STATUS", u"Ready"), u"Ready");
    EXPECT_EQ(l.TextByKey(u"MSG.READY_STATUS"), u"MSG.READY_STATUS");
    EXPECT_EQ(l.CommandText(40005, u"&Open"), u"&Open");
    EXPECT_EQ(l.TextById(1), u"<UNKNOWN>");
    EXPECT_EQ(l.TextById(1, u"OK"), u"OK");
    EXPECT_EQ(l.ItemText(40005), nullptr);
    EXPECT_EQ(l.EntryCount(), 0u);
}

// Only the part before the dot ignores case: "msg." matches "MSG." and "Msg.", but
// "toomanycustomactions" differs in case from the stored "TooManyCustomActions", so the fallback
// "x" comes back.
TEST(UiText, KeyPrefixWithoutCase) {
    CMUI l;
    l.SetText(u"msg.TooManyCustomActions", u"Zu viele");
    EXPECT_EQ(l.TextByKey(u"MSG.TooManyCustomActions", u"x"), u"Zu viele");
    EXPECT_EQ(l.TextByKey(u"Msg.TooManyCustomActions", u"x"), u"Zu viele");
    EXPECT_EQ(l.TextByKey(u"MSG.toomanycustomactions", u"x"), u"x");
}

// Each case pairs an English text with a translation and says whether the translation is expected
// to be used.
TEST(UiText, TranslationMustKeepTheDirectives) {
    struct Case {
        const char16_t* english;
        const char16_t* translation;
        bool used;
    };
    // Directives must agree in kind and order: swapping %s and %d, or dropping %d, rejects the
    // translation. A width of 64 or a "-" flag is accepted, while 65 or a width too large to hold
    // is not. %llu against %d is rejected. "%%" in the English is not a directive, so the bare
    // "fertig" is used. An extra %s beside an English text with no directives is rejected.
    const Case cases[] = {
        {u"Found %s items (%d) ms", u"%s Elemente (%d) ms", true},
        {u"Found %s items (%d) ms", u"(%d) ms: %s", false},
        {u"Found %s items (%d) ms", u"%s Elemente", false},
        {u"Total %s items", u"Insgesamt %-10s", true},
        {u"Total %s items", u"Insgesamt %64s", true},
        {u"Total %s items", u"Insgesamt %65s", false},
        {u"Total %s items", u"Insgesamt %99999999999999999999s", false},
        {u"Row %llu", u"Zeile %llu", true},
        {u"Row %llu", u"Zeile %d", false},
        {u"100%% done", u"fertig", true},
        {u"Ready", u"100 % fertig", true},
        {u"Ready", u"Bereit %s", false},
        {u"%1 is the path", u"%1 ist der Pfad", true},
    };
    // A fresh CMUI for each case, so no case sees the text an earlier case set under "K".
    for (const Case& c : cases) {
        CMUI l;
        l.SetText(u"K", c.translation);
        EXPECT_EQ(l.TextByKey(u"K", c.english), c.used ? c.translation : c.english)
            << Utf16ToUtf8(c.translation);
    }
}

// A pointer from ItemText must keep reading the text it pointed to. About 2,000 more item texts
// and text keys are added, then 40005 is set again. The first pointer still reads the first text,
// and ItemText returns the new one.
TEST(UiText, ItemTextsNeverMove) {
    CMUI l;
    l.SetItemText(40005, u"Datei öffnen");
    const char16_t* first = l.ItemText(40005);
    // Ids run from 1 to 1999, so 40005 is only set again at the end of the loop.
    for (uint16_t id = 1; id < 2000; ++id) {
        l.SetItemText(id, u"Text " + ToDecimal(id));
        l.SetText(u"K" + ToDecimal(id), u"t");
    }
    l.SetItemText(40005, u"Öffnen");
    EXPECT_EQ(std::u16string(first), u"Datei öffnen");
    EXPECT_EQ(std::u16string(l.ItemText(40005)), u"Öffnen");
}

// SetCurrentLanguage takes ownership of the object, and null means no language is chosen, so Tr
// gives the English text. The TextEntry form of Tr finds "msg.READY_STATUS" through the case-free
// prefix. TrById(1) falls back because only id 2 was set. After the reset at the end, TrCommand
// falls back to the English text again.
TEST(UiText, CurrentLanguage) {
    SetCurrentLanguage(nullptr);
    EXPECT_EQ(Tr(u"MSG.READY_STATUS", u"Ready"), u"Ready");
    auto l = std::make_unique<CMUI>();
    l->SetText(u"MSG.READY_STATUS", u"Bereit");
    l->SetCommandText(40005, u"Ö&ffnen");
    l->SetIdText(2, u"Abbrechen");
    SetCurrentLanguage(std::move(l));
    EXPECT_EQ(Tr(u"MSG.READY_STATUS", u"Ready"), u"Bereit");
    EXPECT_EQ(Tr(TextEntry{u"msg.READY_STATUS", u"Ready"}), u"Bereit");
    EXPECT_EQ(TrCommand(40005, u"&Open"), u"Ö&ffnen");
    EXPECT_EQ(TrById(2, u"Cancel"), u"Abbrechen");
    EXPECT_EQ(TrById(1, u"OK"), u"OK");
    SetCurrentLanguage(nullptr);
    EXPECT_EQ(TrCommand(40005, u"&Open"), u"&Open");
}

// FindTextEntry compares keys exactly: "digestor.HASHING" finds nothing, unlike a language lookup.
// TrFromTable gives the key for a key not in the table. With a language chosen it takes the
// table's English text as the fallback, so the directive rule still applies: "%s Dateien" cannot
// stand for "%d", and the English text stays.
TEST(UiText, ProgramTableGoesThroughTheLanguage) {
    static constexpr TextEntry kTable[] = {
        {u"DIGESTOR.PAUSE", u"Pause"},
        {u"DIGESTOR.HASHING", u"Hashing %d files..."},
    };
    SetCurrentLanguage(nullptr);
    // FindTextEntry returns a pointer into the table itself, not a copy.
    EXPECT_EQ(FindTextEntry(kTable, u"DIGESTOR.HASHING"), &kTable[1]);
    EXPECT_EQ(FindTextEntry(kTable, u"digestor.HASHING"), nullptr);
    EXPECT_EQ(TrFromTable(kTable, u"DIGESTOR.PAUSE"), u"Pause");
    EXPECT_EQ(TrFromTable(kTable, u"NO.SUCH"), u"NO.SUCH");
    auto l = std::make_unique<CMUI>();
    l->SetText(u"DIGESTOR.PAUSE", u"Anhalten");
    l->SetText(u"DIGESTOR.HASHING", u"%s Dateien");  // another directive: not used
    SetCurrentLanguage(std::move(l));
    EXPECT_EQ(TrFromTable(kTable, u"DIGESTOR.PAUSE"), u"Anhalten");
    EXPECT_EQ(TrFromTable(kTable, u"DIGESTOR.HASHING"), u"Hashing %d files...");
    // Leaves no language chosen for the tests that follow.
    SetCurrentLanguage(nullptr);
}

}  // namespace
}  // namespace kavo
