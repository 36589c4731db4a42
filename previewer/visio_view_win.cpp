/*
 * Hosts the drawing control in a child window of the previewer. CVisioView registers and creates
 * the child window, asks a VisioControls factory for a control activated in place there, and
 * passes the path to that control on Load. ComVisioControls is the COM factory. Each
 * ComVisioControl owns a CControlContainer as its client site plus an IOleObject, and reaches the
 * control's "Load" method and "Zoom" property through IDispatch by name. The child window's
 * procedure finds its view through GWLP_USERDATA: a resize goes to SetRects, and a paint without a
 * control goes to the install hint.
 */
#include "previewer/visio_view_win.h"

#include <oleauto.h>

#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "previewer/texts.h"

namespace kavo::preview {

using win::W;

namespace {

// The minimal site a control needs to be activated in place in one child window. It lives
// inside the control's owner, which releases the control before it goes away, so the count
// only guards against misuse.
class CControlContainer : public IOleClientSite, public IOleInPlaceSite {
  public:
    // This is the window the control is activated in, and GetWindow hands it back to the control.
    explicit CControlContainer(HWND window) : window_(window) {}

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        // IUnknown is answered with the IOleClientSite base, so every query for it returns the
        // same pointer, as COM identity requires.
        if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
            *out = static_cast<IOleClientSite*>(this);
        } else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite) {
            *out = static_cast<IOleInPlaceSite*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The count does not decide lifetime: Release never deletes and stops at zero, because the
    // site is a member of ComVisioControl and is destroyed with it.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return refs_ > 0 ? --refs_ : 0; }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    // A null pointer with E_NOINTERFACE tells the control that it has no container to enumerate.
    STDMETHODIMP GetContainer(IOleContainer** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* out) override {
        *out = window_;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return S_OK; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // No frame, document window or rectangles are supplied here. Activate passes the child window
    // and its client rectangle to DoVerb instead.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame**,
                                  IOleInPlaceUIWindow**,
                                  LPRECT,
                                  LPRECT,
                                  LPOLEINPLACEFRAMEINFO) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Scroll(SIZE) override { return S_OK; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  private:
    HWND window_;
    ULONG refs_ = 0;
};

// Close runs from the destructor and detaches the site, then releases the object, so the control
// holds no pointer to site_ once the members go.
class ComVisioControl : public VisioControl {
  public:
    explicit ComVisioControl(HWND child) : site_(child) {}
    ~ComVisioControl() override { Close(); }

    // The CLSID is looked up by ProgID, so on a machine without the control this fails, object_
    // stays empty, and ComVisioControls::Create returns nullptr.
    bool Activate(HWND child) {
        CLSID clsid;
        if (FAILED(::CLSIDFromProgID(L"VisioViewer.Viewer", &clsid)) ||
            FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IOleObject,
                                      reinterpret_cast<void**>(object_.Put())))) {
            return false;
        }
        // The site is set before DoVerb so the control can ask it for its window during
        // activation.
        object_->SetClientSite(static_cast<IOleClientSite*>(&site_));
        RECT rc;
        ::GetClientRect(child, &rc);
        // OLEIVERB_INPLACEACTIVATE makes the control place itself inside `child` over rc. On
        // failure, Close releases the half-set-up object so that no control remains.
        if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                   static_cast<IOleClientSite*>(&site_), 0, child, &rc))) {
            Close();
            return false;
        }
        return true;
    }

    bool Load(const std::u16string& path) override {
        // The BSTR is built with an explicit length from the path. VariantClear below frees it, so
        // the variant owns the string.
        BSTR arg = ::SysAllocStringLen(W(path), static_cast<UINT>(path.size()));
        VARIANT v;
        ::VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = arg;
        const bool ok = Invoke(L"Load", DISPATCH_METHOD, v);
        ::VariantClear(&v);
        return ok;
    }
    // A double needs no cleanup, so this variant is never cleared.
    bool SetZoom(double zoom) override {
        VARIANT v;
        ::VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = zoom;
        return Invoke(L"Zoom", DISPATCH_PROPERTYPUT, v);
    }
    // Both the position rectangle and the clip rectangle are the whole client rectangle, so the
    // control fills the child window. SetExtent gives it the same size in HIMETRIC.
    void SetRects(const RECT& rect, SIZE himetric) override {
        if (!object_) {
            return;
        }
        win::ComPtr<IOleInPlaceObject> in_place;
        if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject,
                                              reinterpret_cast<void**>(in_place.Put())))) {
            in_place->SetObjectRects(&rect, &rect);
        }
        object_->SetExtent(DVASPECT_CONTENT, &himetric);
    }
    // After the first call object_ is empty, so a later call from the destructor or from
    // CVisioView::Close does nothing.
    void Close() override {
        if (object_) {
            object_->Close(OLECLOSE_NOSAVE);
            object_->SetClientSite(nullptr);
            object_.Reset();
        }
    }

  private:
    // Resolves `name` to a DISPID on every call, then invokes it with the single argument. It
    // returns false when there is no object, no IDispatch, an unknown name or a failed call.
    bool Invoke(const wchar_t* name, WORD flags, VARIANT& arg) {
        if (!object_) {
            return false;
        }
        win::ComPtr<IDispatch> dispatch;
        if (FAILED(
                object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Put())))) {
            return false;
        }
        LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
            return false;
        }
        // A property put must name its one argument DISPID_PROPERTYPUT, while a method call passes
        // it as a plain positional argument.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &put;
            params.cNamedArgs = 1;
        }
        return SUCCEEDED(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                          nullptr, nullptr, nullptr));
    }

    CControlContainer site_;
    win::ComPtr<IOleObject> object_;
};

class ComVisioControls : public VisioControls {
  public:
    // A control is returned only once it is activated, so CVisioView can take a non-null control
    // as ready for Load and SetRects.
    std::unique_ptr<VisioControl> Create(HWND child) override {
        auto control = std::make_unique<ComVisioControl>(child);
        if (!control->Activate(child)) {
            return nullptr;
        }
        return control;
    }
};

}  // namespace

// One factory serves the whole process and is created on first use.
VisioControls& SystemVisioControls() {
    static ComVisioControls controls;
    return controls;
}

CVisioView::~CVisioView() {
    Close();
}

// The window class is registered once per module instance, and later views find it through
// GetClassInfoW. The window is created without WS_VISIBLE, and Load shows it.
void CVisioView::Create(HWND parent) {
    HINSTANCE inst = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE));
    WNDCLASSW wc{};
    if (!::GetClassInfoW(inst, L"VisioView", &wc)) {
        wc.lpfnWndProc = ChildProc;
        wc.hInstance = inst;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"VisioView";
        ::RegisterClassW(&wc);
    }
    // The view pointer goes into GWLP_USERDATA right after creation so ChildProc can route WM_SIZE
    // and WM_PAINT to it. Messages sent during CreateWindowExW itself fall through to
    // DefWindowProcW.
    child_ = ::CreateWindowExW(0, L"VisioView", L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 32, 32,
                               parent, nullptr, inst, nullptr);
    ::SetWindowLongPtrW(child_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // A null control (not installed, or activation failed) leaves the view painting the install
    // hint in OnPaint.
    control_ = controls_.Create(child_);
}

// The results of Load and SetZoom are ignored, and the child window is shown either way, with the
// drawing or with the hint.
void CVisioView::Load(const std::u16string& path) {
    path_ = path;
    if (control_) {
        control_->Load(path);
        control_->SetZoom(-2.0);
    }
    loading_ = false;
    ::ShowWindow(child_, SW_SHOW);
}

// The control is closed before the window it lives in is destroyed. The user data is cleared
// first, so messages sent during DestroyWindow no longer reach this view.
void CVisioView::Close() {
    if (control_) {
        control_->Close();
        control_.reset();
    }
    if (child_) {
        ::SetWindowLongPtrW(child_, GWLP_USERDATA, 0);
        ::DestroyWindow(child_);
        child_ = nullptr;
    }
}

// Messages that arrive before the pointer is set, or after Close clears it, go straight to
// DefWindowProcW.
LRESULT CALLBACK CVisioView::ChildProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<CVisioView*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        switch (msg) {
            case WM_SIZE:
                self->OnSize();
                return 0;
            case WM_PAINT:
                self->OnPaint();
                return 0;
            default:
                break;
        }
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// Without a control, the whole window is invalidated so the hint repaints at the new size.
void CVisioView::OnSize() {
    if (!control_) {
        ::InvalidateRect(child_, nullptr, TRUE);
        return;
    }
    RECT rc;
    ::GetClientRect(child_, &rc);
    HDC dc = ::GetDC(child_);
    // For example, a client 400 pixels wide at 96 pixels per inch gives MulDiv(400, 2540, 96) =
    // 10583 HIMETRIC.
    const SIZE himetric{PixelsToHimetric(rc.right, ::GetDeviceCaps(dc, LOGPIXELSX)),
                        PixelsToHimetric(rc.bottom, ::GetDeviceCaps(dc, LOGPIXELSY))};
    ::ReleaseDC(child_, dc);
    control_->SetRects(rc, himetric);
}

// When a control exists, BeginPaint and EndPaint still run so the update region is validated, and
// nothing else is drawn here.
void CVisioView::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(child_, &ps);
    if (!control_) {
        ::FillRect(dc, &ps.rcPaint, ::GetSysColorBrush(COLOR_WINDOW));
        // The font is selected into the dc, and the previous object is put back before the
        // GdiObject goes out of scope.
        const win::GdiObject font = CreateMenuFont();
        const HGDIOBJ old = ::SelectObject(dc, font.Get());
        ::SetBkMode(dc, TRANSPARENT);
        const std::u16string text = Text(u"VIEW.InstallVisio");
        ::TextOutW(dc, 3, 3, W(text), static_cast<int>(text.size()));
        ::SelectObject(dc, old);
    }
    ::EndPaint(child_, &ps);
}

}  // namespace kavo::preview
