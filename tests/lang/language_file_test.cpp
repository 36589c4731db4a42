/*
 * Tests the language file layer. DecodeLanguageFileBytes picks UTF-16LE, UTF-8 or a code-page
 * decoder from the leading byte-order mark. LanguageFile::Parse reads sections and keys by the
 * rules the cases spell out, and UnescapeValue turns backslash escapes into characters.
 * LoadLanguage copies each known section into a CMUI and returns a count. It skips values that are
 * too long, did not decode or hold control characters, so the English fallback stays for them. A
 * last check keeps each section/key pair in LanguageKeys unique.
 */
#include "lang/language_file.h"

#include <gtest/gtest.h>

#include <set>

#include "base/text.h"
#include "lang/language_keys.h"
#include "lang/ui_text.h"

namespace kavo {
namespace {

// Copies each char as one byte, so escapes such as "\xEF" reach the decoder unchanged.
std::vector<uint8_t> Bytes(std::string_view s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Utf16Le(std::u16string_view s) {
    std::vector<uint8_t> b = {0xFF, 0xFE};
    for (const char16_t c : s) {
        b.push_back(static_cast<uint8_t>(c & 0xFF));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    return b;
}

TEST(LanguageFileDecode, ByByteOrderMark) {
    const std::u16string text = u"[menu]\r\nfile=&Datei \u00FC\u65E5";
    // Text written with either mark must decode back to exactly the same string.
    EXPECT_EQ(DecodeLanguageFileBytes(Utf16Le(text)), text);
    EXPECT_EQ(DecodeLanguageFileBytes(Bytes("\xEF\xBB\xBF" + Utf16ToUtf8(text))), text);
    // Without a mark: the ANSI code page, Windows-1252 by default.
    EXPECT_EQ(DecodeLanguageFileBytes(Bytes("a\x80\xE9\x9F")), u"a\u20AC\u00E9\u0178");
    auto upper = [](std::string_view s) { return AsciiToUtf16(s) + u"!"; };
    // The second argument replaces the decoder used when no mark is found; appending '!' shows
    // that it was the one called.
    EXPECT_EQ(DecodeLanguageFileBytes(Bytes("abc"), upper), u"abc!");
    // An odd last byte of UTF-16 is dropped.
    std::vector<uint8_t> odd = Utf16Le(u"ab");
    odd.push_back('c');
    // FF FE 61 00 62 00 63 is seven bytes, so the unpaired 63 is dropped.
    EXPECT_EQ(DecodeLanguageFileBytes(odd), u"ab");
}

TEST(LanguageFileParse, EntriesAsTheProfileFunctionsReadThem) {
    struct Case {
        const char16_t* text;
        const char16_t* section;
        const char16_t* key;
        const char16_t* raw;  // null: missing
    };
    // Section and key names match without case, and spaces around keys, values and inside brackets
    // are trimmed. A bare "\r" also ends a line. One pair of matching quotes is removed, but an
    // unbalanced quote stays. The first of two duplicate keys wins, and a key under a repeated
    // section header is not found. A key before any section, lines starting with ';' or '#', and a
    // line without '=' give nothing. Only the first '=' splits, and an empty value is still
    // present.
    const Case cases[] = {
        {u"[menu]\nfile=&Datei", u"menu", u"file", u"&Datei"},
        {u"[MENU]\r\n  File  =  &Datei  \r\n", u"menu", u"FILE", u"&Datei"},
        {u"[menu]\rfile=\"quoted \"\r", u"menu", u"file", u"quoted "},
        {u"[menu]\nfile='single'", u"menu", u"file", u"single"},
        {u"[menu]\nfile=\"unbalanced", u"menu", u"file", u"\"unbalanced"},
        {u"[menu]\nfile=a\nfile=b", u"menu", u"file", u"a"},
        {u"[menu]\nfile=a\n[menu]\nfile=b\nedit=c", u"menu", u"edit", nullptr},
        {u"file=a\n[menu]", u"menu", u"file", nullptr},
        {u"[menu]\n;file=a\n#file=b\nfile", u"menu", u"file", nullptr},
        {u"[menu]\nfile=a=b", u"menu", u"file", u"a=b"},
        {u"[menu]\nfile=", u"menu", u"file", u""},
        {u"[ menu ]\nfile=x", u"menu", u"file", u"x"},
        {u"[menu\nfile=x", u"menu", u"file", u"x"},
    };
    for (const Case& c : cases) {
        const LanguageFile f = LanguageFile::Parse(c.text);
        const std::optional<std::u16string_view> raw = f.Raw(c.section, c.key);
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        // Presence is asserted first, so a missing value is never dereferenced.
        ASSERT_EQ(raw.has_value(), c.raw != nullptr);
        if (c.raw) {
            EXPECT_EQ(*raw, c.raw);
        }
    }
}

TEST(LanguageFileParse, EscapesAndLongValues) {
    // Only \t and \n become characters. A doubled backslash, an unknown escape such as \q and a
    // trailing backslash all stay as written.
    EXPECT_EQ(UnescapeValue(u"Open\\tCtrl+O\\nx\\\\y\\q\\"), u"Open\tCtrl+O\nx\\\\y\\q\\");
    const std::u16string long_value(1000, u'x');
    // A 1000-character value with an escape at its end must come through whole and unescaped.
    const LanguageFile f = LanguageFile::Parse(u"[msg]\nabout=" + long_value + u"\\n");
    EXPECT_EQ(f.Value(u"msg", u"about"), long_value + u"\n");
}

TEST(LoadLanguage, EveryTableFromItsSection) {
    const LanguageFile f = LanguageFile::Parse(
        u"[META-INF]\nlanguage_name=Testisch\n"
        u"[menu]\nfile.open=&Auf\\tStrg+O\nfile=&Datei\nview=&Ansicht\n"
        u"[context_menu]\nsearch_box.undo=&Zurück\n"
        u"[toolbar]\ncheck_for_udpates=Aktualisieren\n"
        u"[menuhelp]\nedit.text_size=Größe\nsearch.go_backword=Zurück gehen\n"
        u"[button]\nclose=Schließen\n"
        u"[dialog]\noptions=Optionen\nabout=Über\n"
        u"[prompt]\ntoo_many_custom_actions=Zu viele\n"
        u"[msg]\nready_status=Bereit\nitem_selected=\n"
        u"[ribbon]\ncommand.open_path=Pfad|Titel|Text|mehr\ncommand.go_back=A|B\n"
        u"[text]\nMSG.BUILDING_DATABASE=Erstelle...\n");
    CMUI l;
    EXPECT_EQ(LoadLanguage(f, l), 15u);
    EXPECT_EQ(l.LanguageName(), u"Testisch");
    // A single file value can answer several lookups. Button close answers TextById 8 and 1109,
    // and menu view answers PopupText for both 40175 and 40239.
    EXPECT_EQ(l.CommandText(40005, u"&Open"), u"&Auf\tStrg+O");
    EXPECT_EQ(l.CommandText(40280, u"&Undo"), u"&Zurück");
    EXPECT_EQ(l.PopupText(40004, u"&File"), u"&Datei");
    EXPECT_EQ(l.TextByKey(u"menu.file", u"&File"), u"&Datei");
    EXPECT_EQ(l.PopupText(40175, u""), u"&Ansicht");
    EXPECT_EQ(l.PopupText(40239, u""), u"&Ansicht");
    EXPECT_EQ(std::u16string(l.ItemText(40049)), u"Aktualisieren");
    EXPECT_EQ(l.TextByKey(u"MNUHLP_40026", u""), u"Größe");
    EXPECT_EQ(l.TextByKey(u"MNUHLP_40106", u""), u"Zurück gehen");
    EXPECT_EQ(l.TextById(8), u"Schließen");
    EXPECT_EQ(l.TextById(1109), u"Schließen");
    EXPECT_EQ(l.TextById(109), u"Optionen");
    EXPECT_EQ(l.TextByKey(u"TITLE.ABOUT", u"About Kavo"), u"Über");
    EXPECT_EQ(l.TextByKey(u"MSG.TooManyCustomActions", u"x"), u"Zu viele");
    EXPECT_EQ(l.TextByKey(u"MSG.READY_STATUS", u"Ready"), u"Bereit");
    // The empty item_selected value is not used, so the English passed in comes back.
    EXPECT_EQ(l.TextByKey(u"MSG.ITEM_SELECTED", u"%d item selected, %s"), u"%d item selected, %s");
    EXPECT_EQ(l.TextByKey(u"MSG.BUILDING_DATABASE", u"Building database..."), u"Erstelle...");
    // A ribbon value splits on '|' into label, tooltip title and description. The description
    // takes everything after the second '|', so "Text|mehr" stays whole.
    const std::optional<RibbonTexts> open = l.RibbonText(27);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->label, u"Pfad");
    EXPECT_EQ(open->tooltip_title, u"Titel");
    EXPECT_EQ(open->tooltip_description, u"Text|mehr");
    EXPECT_TRUE(l.RibbonText(26));
    // With only two parts the description is empty, and 78 has no ribbon entry here, so it gives
    // nullopt.
    const std::optional<RibbonTexts> back = l.RibbonText(77);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->label, u"A");
    EXPECT_EQ(back->tooltip_title, u"B");
    EXPECT_EQ(back->tooltip_description, u"");
    EXPECT_FALSE(l.RibbonText(78));
    // The ribbon value is also found whole, before splitting, under its text key.
    EXPECT_EQ(l.TextByKey(u"ribbon.command.go_back", u""), u"A|B");
}

// A hostile file: values that are too long, did not decode or hold control characters are
// not used (the English text stays); the others are.
TEST(LoadLanguage, UnusableValuesAreLeftOut) {
    struct Case {
        std::u16string value;  // as written in [msg] ready_status
        bool used;
    };
    // A value of exactly kMaxLanguageValue characters is kept and one more character drops it, so
    // the limit is inclusive.
    const std::u16string at_limit(kMaxLanguageValue, u'x');
    // U+FFFD, the mark of a failed decode, is refused, and so is a lone surrogate of either half,
    // while a proper pair is kept. BEL and NUL are refused as control characters. The escapes \n
    // and \t are allowed even though they unescape to control characters.
    const Case cases[] = {
        {u"Bereit", true},           {u"Zeile\\neins", true},
        {u"Tab\\there", true},       {at_limit, true},
        {at_limit + u"x", false},    {std::u16string(100000, u'y'), false},
        {u"kaputt \uFFFD", false},   {u"lone \xD800 high", false},
        {u"lone \xDC00 low", false}, {u"pair \U0001F600 ok", true},
        {u"bell \a", false},         {u"nul " + std::u16string(1, u'\0') + u" inside", false},
    };
    for (const Case& c : cases) {
        CMUI l;
        // The same value goes into the language name, a [msg] key and a [text] key, so all three
        // paths must refuse or keep it alike.
        LoadLanguage(LanguageFile::Parse(u"[META-INF]\nlanguage_name=" + c.value +
                                         u"\n[msg]\nready_status=" + c.value +
                                         u"\n[text]\nMSG.SEARCHING=" + c.value + u"\n"),
                     l);
        SCOPED_TRACE(Utf16ToUtf8(c.value.substr(0, 40)));
        // The expected text is the unescaped value, because what is shown is the value after
        // unescaping.
        const std::u16string shown = UnescapeValue(c.value);
        EXPECT_EQ(l.TextByKey(u"MSG.READY_STATUS", u"Ready"), c.used ? shown : u"Ready");
        EXPECT_EQ(l.TextByKey(u"MSG.SEARCHING", u"Searching .."), c.used ? shown : u"Searching ..");
        // A refused language name stays empty rather than taking an English text.
        EXPECT_EQ(l.LanguageName(), c.used ? shown : u"");
    }
    // Bytes that are not UTF-8 behind a UTF-8 mark decode to U+FFFD, and are not used.
    CMUI l;
    LoadLanguage(LanguageFile::FromBytes(Bytes("\xEF\xBB\xBF[msg]\nready_status=a\xC3"
                                               "(b\n")),
                 l);
    EXPECT_EQ(l.TextByKey(u"MSG.READY_STATUS", u"Ready"), u"Ready");
}

TEST(LanguageKeysTable, KeysAreUniquePerSection) {
    // Each pair is joined as section/key; insert returns false on a repeat, which fails the check
    // and prints the key.
    std::set<std::u16string> seen;
    for (const LanguageKey& k : LanguageKeys()) {
        EXPECT_TRUE(seen.insert(std::u16string(k.section) + u"/" + k.key).second)
            << Utf16ToUtf8(k.key);
    }
}

}  // namespace
}  // namespace kavo
