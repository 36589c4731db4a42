/*
 * Starts an OLE drag of file paths out of a list window. MakeDragData builds a reference-counted
 * IDataObject. It serves a file drop list made at once and a Shell IDList Array built only on
 * first request, and it keeps any other format that SetData stores in it. DragFromList holds that
 * object's single reference and lets the drag image helper attach its image when the helper can be
 * created. It then runs DoDragDrop with a DropSource on the stack, which ends the drag on Escape
 * or when no button is held, and brings the previous foreground window to the front once when the
 * cursor leaves the list.
 */
#include "gui/shell/drag_drop_win.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "gui/shell/shell_model.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

HGLOBAL GlobalCopy(const std::vector<uint8_t>& bytes) {
    // An empty vector still gets a one-byte block, because a zero-size moveable block is created
    // discarded and cannot be locked.
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (!g) {
        return nullptr;
    }
    if (void* p = GlobalLock(g)) {
        if (!bytes.empty()) {
            std::memcpy(p, bytes.data(), bytes.size());
        }
        GlobalUnlock(g);
    }
    return g;
}

// The item id lists of `paths` as a "Shell IDList Array"; paths the shell cannot parse are
// left out; empty when none is left.
std::vector<uint8_t> IdListArrayOf(const std::vector<std::u16string>& paths) {
    std::vector<std::vector<uint8_t>> lists;
    for (const std::u16string& p : paths) {
        PIDLIST_ABSOLUTE pidl = nullptr;
        SFGAOF attributes = 0;
        if (SUCCEEDED(SHParseDisplayName(W(p), nullptr, &pidl, 0, &attributes)) && pidl) {
            // ILGetSize counts the terminating empty item, so the copied bytes form a complete
            // list; the shell's allocation is freed right after the copy.
            const UINT size = ILGetSize(pidl);
            const auto* bytes = reinterpret_cast<const uint8_t*>(pidl);
            lists.emplace_back(bytes, bytes + size);
            CoTaskMemFree(pidl);
        }
    }
    return lists.empty() ? std::vector<uint8_t>() : MakeIdListArray(lists);
}

// The formats the object holds: its own two, and whatever others (the drag image helper's)
// store in it. The file drop list is made at once; the item id lists, which ask the shell to
// parse every path (slow for many thousands of rows), only when a drop target asks for them.
class DragData : public IDataObject {
  public:
    DragData(std::vector<uint8_t> drop, std::vector<std::u16string> paths)
        : drop_(std::move(drop)), paths_(std::move(paths)) {
        // Registering a name returns the same format number on every call with that name, so this
        // id is the one that GetData, QueryGetData and Own compare against.
        id_list_format_ = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"Shell IDList Array"));
    }
    ~DragData() {
        // Every stored medium belongs to the object, either handed over with release or copied in
        // SetData, so each one is released here.
        for (Stored& s : stored_) {
            ReleaseStgMedium(&s.medium);
        }
    }
    DragData(const DragData&) = delete;
    DragData& operator=(const DragData&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDataObject) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) {
            // The unique_ptr deletes the object when this block ends; n is a local, so returning
            // it afterwards reads no member.
            std::unique_ptr<DragData> self(this);  // the last reference deletes it
        }
        return static_cast<ULONG>(n);
    }

    // IDataObject
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
        if (!f || !m) {
            return E_INVALIDARG;
        }
        const std::vector<uint8_t>* own = Own(*f);
        if (own) {
            // The object's own formats come only as global memory, so a request that allows no
            // HGLOBAL is refused.
            if (!(f->tymed & TYMED_HGLOBAL)) {
                return DV_E_TYMED;
            }
            m->tymed = TYMED_HGLOBAL;
            // Each call hands out a fresh copy; because pUnkForRelease is null, the caller frees
            // it with ReleaseStgMedium.
            m->hGlobal = GlobalCopy(*own);
            m->pUnkForRelease = nullptr;
            return m->hGlobal ? S_OK : E_OUTOFMEMORY;
        }
        for (const Stored& s : stored_) {
            // A stored format matches when its clipboard format is equal and its media types
            // overlap the request's.
            if (s.format.cfFormat == f->cfFormat && (s.format.tymed & f->tymed)) {
                return CopyStored(s, m);
            }
        }
        return DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
        if (!f) {
            return E_INVALIDARG;
        }
        // Asking whether the id lists are there does not make them.
        const bool ids_may_be = f->cfFormat == id_list_format_ && (!ids_ || !ids_->empty());
        // Before the id lists are built, this answers yes. If no path then parses, a later GetData
        // for that format returns DV_E_FORMATETC, unless an entry of that format has been stored.
        if (f->cfFormat == CF_HDROP || ids_may_be) {
            return (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_TYMED;
        }
        for (const Stored& s : stored_) {
            if (s.format.cfFormat == f->cfFormat) {
                return S_OK;
            }
        }
        return DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) {
            out->ptd = nullptr;
        }
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* f, STGMEDIUM* m, BOOL release) override {
        if (!f || !m) {
            return E_INVALIDARG;
        }
        Stored s;
        s.format = *f;
        s.format.ptd = nullptr;
        // With release, the object takes over the caller's medium as it is; otherwise it keeps its
        // own copy and the caller keeps ownership of *m.
        if (release) {
            s.medium = *m;
        } else if (FAILED(CopyMedium(*m, *f, &s.medium))) {
            return E_OUTOFMEMORY;
        }
        for (Stored& old : stored_) {
            // Only one entry is kept per clipboard format: a second SetData for the same format
            // releases the earlier medium and replaces it.
            if (old.format.cfFormat == f->cfFormat) {
                ReleaseStgMedium(&old.medium);
                old = s;
                return S_OK;
            }
        }
        stored_.push_back(s);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) {
            return E_NOTIMPL;
        }
        // The id list format is listed even before it is built, and even when it will turn out
        // empty.
        std::vector<FORMATETC> formats = {
            {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
            {id_list_format_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
        for (const Stored& s : stored_) {
            formats.push_back(s.format);
        }
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

  private:
    struct Stored {
        FORMATETC format{};
        STGMEDIUM medium{};
    };

    const std::vector<uint8_t>* Own(const FORMATETC& f) {
        if (f.cfFormat == CF_HDROP) {
            return &drop_;
        }
        if (f.cfFormat == id_list_format_) {
            if (!ids_) {
                ids_ = IdListArrayOf(paths_);
            }
            // An empty array, left when no path parsed, makes the format count as not present.
            return ids_->empty() ? nullptr : &*ids_;
        }
        return nullptr;
    }
    static HRESULT CopyMedium(const STGMEDIUM& from, const FORMATETC& f, STGMEDIUM* to) {
        *to = {};
        to->tymed = from.tymed;
        switch (from.tymed) {
            case TYMED_HGLOBAL:
                // OleDuplicateData makes an independent copy of the global block, so each holder
                // frees its own.
                to->hGlobal = static_cast<HGLOBAL>(OleDuplicateData(from.hGlobal, f.cfFormat, 0));
                return to->hGlobal ? S_OK : E_OUTOFMEMORY;
            case TYMED_ISTREAM:
                // Streams are shared rather than copied: the copy takes a reference on the same
                // stream, so its seek position is shared too.
                to->pstm = from.pstm;
                to->pstm->AddRef();
                return S_OK;
            default:
                return DV_E_TYMED;
        }
    }
    static HRESULT CopyStored(const Stored& s, STGMEDIUM* m) {
        return CopyMedium(s.medium, s.format, m);
    }

    // The creator's reference, which MakeDragData hands to its caller.
    LONG refs_ = 1;
    std::vector<uint8_t> drop_;
    std::vector<std::u16string> paths_;
    std::optional<std::vector<uint8_t>> ids_;  // made when first asked for
    CLIPFORMAT id_list_format_ = 0;
    std::vector<Stored> stored_;
};

class DropSource : public IDropSource {
  public:
    DropSource(HWND list, HWND previous_foreground) : list_(list), previous_(previous_foreground) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDropSource) {
            *out = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of the drag: counting only.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape) {
            return DRAGDROP_S_CANCEL;
        }
        // Either button counts as held, since a drag may start with the right button; releasing it
        // drops.
        if (!(keys & (MK_LBUTTON | MK_RBUTTON))) {
            return DRAGDROP_S_DROP;
        }
        // The first time the cursor leaves the list, the window the user came from comes to
        // the front, so that it can take the drop.
        if (!switched_ && previous_) {
            POINT pt;
            GetCursorPos(&pt);
            HWND under = WindowFromPoint(pt);
            // The IsChild check keeps the list's own child windows from counting as outside it.
            if (under != list_ && !IsChild(list_, under)) {
                switched_ = true;
                SetForegroundWindow(previous_);
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

  private:
    HWND list_;
    HWND previous_;
    bool switched_ = false;
};

}  // namespace

IDataObject* MakeDragData(const std::vector<std::u16string>& paths) {
    // No object is made for an empty selection, and DragFromList then returns DROPEFFECT_NONE.
    if (paths.empty()) {
        return nullptr;
    }
    // From here COM counts its references; the last Release deletes it.
    return std::make_unique<DragData>(MakeDropFiles(paths), paths).release();
}

DWORD DragFromList(HWND list,
                   const std::vector<std::u16string>& paths,
                   POINT start,
                   bool right_button,
                   HWND previous_foreground) {
    win::ComPtr<IDataObject> data;
    *data.Put() = MakeDragData(paths);
    if (!data) {
        return DROPEFFECT_NONE;
    }
    // The drag image, when the helper is there.
    win::ComPtr<IDragSourceHelper> helper;
    if (SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IDragSourceHelper,
                                   reinterpret_cast<void**>(helper.Put()))) &&
        helper) {
        // The image is taken from the list window, with start as the cursor's point in it.
        helper->InitializeFromWindow(list, &start, data.Get());
    }
    DropSource source(list, previous_foreground);
    DWORD effect = DROPEFFECT_NONE;
    DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // Link is offered only for a right-button drag.
    if (right_button) {
        allowed |= DROPEFFECT_LINK;
    }
    // DoDragDrop blocks until the drag ends. A cancel or a failure both yield DROPEFFECT_NONE, so
    // effect is returned only for a completed drop.
    if (DoDragDrop(data.Get(), &source, allowed, &effect) != DRAGDROP_S_DROP) {
        return DROPEFFECT_NONE;
    }
    return effect;
}

}  // namespace kavo::gui
