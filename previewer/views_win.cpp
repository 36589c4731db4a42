/*
 * Builds and paints the simple views. CreateView maps a ViewChoice to a view object. The null,
 * folder and text views draw with a menu font made from the system's non-client metrics. CTextView
 * needs Create before Paint, because Create fixes the line step from that font's height; Load
 * fills the model that GetScrollRange and Paint read.
 */
#include "previewer/views_win.h"

#include "platform/wide_win.h"
#include "previewer/texts.h"
#include "previewer/thumb_view_win.h"
#include "previewer/visio_view_win.h"

namespace kavo::preview {

using win::W;

namespace {

NONCLIENTMETRICSW Metrics() {
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    // When the metrics cannot be read, both fonts fall back to a height of -12, a character height
    // in logical units, with every other field zero.
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) {
        m.lfMenuFont.lfHeight = -12;
        m.lfCaptionFont.lfHeight = -12;
    }
    return m;
}

void DrawTextAt(HDC dc, int x, int y, const std::u16string& text, HFONT font) {
    // A null font leaves the DC's current font in place; only a font actually selected is swapped
    // back afterwards.
    const HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::TextOutW(dc, x, y, W(text), static_cast<int>(text.size()));
    if (old) {
        ::SelectObject(dc, old);
    }
}

}  // namespace

// Each call creates a new font, owned by the returned object.
win::GdiObject CreateMenuFont() {
    const NONCLIENTMETRICSW m = Metrics();
    return win::GdiObject(::CreateFontIndirectW(&m.lfMenuFont));
}

win::GdiObject CreateCaptionFont() {
    const NONCLIENTMETRICSW m = Metrics();
    return win::GdiObject(::CreateFontIndirectW(&m.lfCaptionFont));
}

RECT CNullView::Paint(HDC dc, const RECT&) {
    const win::GdiObject font = CreateMenuFont();
    DrawTextAt(dc, 2, 0, text_ + path_, static_cast<HFONT>(font.Get()));
    return RECT{};
}

RECT CFolderView::Paint(HDC dc, const RECT&) {
    const win::GdiObject font = CreateMenuFont();
    DrawTextAt(dc, 3, 3, Text(u"VIEW.Folder") + path_, static_cast<HFONT>(font.Get()));
    return RECT{};
}

void CTextView::Create(HWND parent) {
    font_ = CreateMenuFont();
    HDC dc = ::GetDC(parent);
    const HGDIOBJ old = ::SelectObject(dc, font_.Get());
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(parent, dc);
    // The step comes from the menu font's height, measured on the parent's DC.
    step_ = LineStep(tm.tmHeight);
}

void CTextView::Load(const std::u16string& path) {
    path_ = path;
    model_ = LoadTextFile(path, Text(u"VIEW.CannotRead"), Text(u"VIEW.TextCut"));
}

ScrollRange CTextView::GetScrollRange(int, int height) {
    return TextScrollRange(model_.LineCount(), height, step_);
}

RECT CTextView::Paint(HDC dc, const RECT& client) {
    const HGDIOBJ old = ::SelectObject(dc, font_.Get());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    const int height = client.bottom - client.top;
    // LinesToDraw counts from first_, the top line shown, for the client height.
    const size_t count = LinesToDraw(first_, model_.LineCount(), height, step_);
    // Nothing wider than a screen is ever visible without horizontal scrolling.
    constexpr size_t kMaxDrawn = 4096;
    for (size_t k = 0; k < count; ++k) {
        const std::u16string_view line = model_.Line(first_ + k);
        // Cut to 4096 units before tabs are expanded, and the drawn count is cut again afterwards,
        // because expansion makes the line longer.
        const std::u16string drawn = ExpandTabs(line.substr(0, kMaxDrawn));
        ::TextOutW(dc, 4, static_cast<int>(k) * step_, W(drawn),
                   static_cast<int>(std::min(drawn.size(), kMaxDrawn)));
    }
    ::SelectObject(dc, old);
    return RECT{};
}

std::unique_ptr<IView> CreateView(const ViewChoice& choice, HWND window) {
    switch (choice.kind) {
        case ViewKind::kFolder:
            return std::make_unique<CFolderView>();
        case ViewKind::kText:
            return std::make_unique<CTextView>();
        case ViewKind::kThumb:
            return std::make_unique<CThumbView>(window);
        case ViewKind::kVisio:
            return std::make_unique<CVisioView>(SystemVisioControls());
        case ViewKind::kNull:
        case ViewKind::kLister:
            break;
    }
    // kNull and kLister both get a null view; an empty key, as ChooseView gives for an empty path
    // or a lister, means no message text.
    return std::make_unique<CNullView>(choice.text_key.empty() ? std::u16string()
                                                               : Text(choice.text_key));
}

}  // namespace kavo::preview
