/*
 * Drives the taskbar's jump list through the system's custom destination list in two steps that
 * must run in order. Begin creates the list object, starts a new list and returns the titles of
 * the items the user removed. Commit fills the "Recent Searches" category with shell links and
 * commits it. The list object lives in the shared State between the two calls. Begin drops it on
 * any failure, which makes Commit do nothing, and Commit drops it after committing, so each Commit
 * needs a fresh Begin.
 */
#include "gui/shell/jump_list_win.h"

#include <windows.h>

#include <objectarray.h>
#include <propkey.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "lang/ui_text.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

// Holds the destination list between Begin and Commit; a null state_ means no list is open.
struct TaskbarJumpList::State {
    win::ComPtr<ICustomDestinationList> list;
};

std::vector<std::u16string> TaskbarJumpList::Begin() {
    state_ = std::make_shared<State>();
    // A failed creation, or one that succeeds without an object, ends the session with no removed
    // titles, as on systems without a destination list.
    if (FAILED(CoCreateInstance(CLSID_DestinationList, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICustomDestinationList,
                                reinterpret_cast<void**>(state_->list.Put()))) ||
        !state_->list) {
        state_.reset();
        return {};
    }
    state_->list->SetAppID(L"Tamrik.Kavo.Gui");
    UINT slots = 0;
    win::ComPtr<IObjectArray> removed;
    // BeginList gives a slot count, which is not used here, and the objects the user removed since
    // the last commit; if it fails, the state is dropped so that Commit will not run.
    if (FAILED(state_->list->BeginList(&slots, IID_IObjectArray,
                                       reinterpret_cast<void**>(removed.Put())))) {
        state_.reset();
        return {};
    }
    std::vector<std::u16string> titles;
    UINT n = 0;
    // Only removed items whose property store has a wide-string title give a title, so the result
    // can be shorter than the removed count.
    if (removed && SUCCEEDED(removed->GetCount(&n))) {
        for (UINT i = 0; i < n; ++i) {
            win::ComPtr<IPropertyStore> store;
            if (FAILED(
                    removed->GetAt(i, IID_IPropertyStore, reinterpret_cast<void**>(store.Put())))) {
                continue;
            }
            PROPVARIANT v;
            PropVariantInit(&v);
            if (SUCCEEDED(store->GetValue(PKEY_Title, &v)) && v.vt == VT_LPWSTR && v.pwszVal) {
                titles.emplace_back(win::U(v.pwszVal));
            }
            // Frees whatever GetValue put into v; PropVariantInit above makes this valid even when
            // GetValue failed.
            PropVariantClear(&v);
        }
    }
    return titles;
}

void TaskbarJumpList::Commit(const std::vector<JumpItem>& items) {
    if (!state_) {
        return;
    }
    win::ComPtr<IObjectCollection> collection;
    // With no items no category is appended, and CommitList below then commits a list without the
    // category.
    if (!items.empty() && SUCCEEDED(CoCreateInstance(CLSID_EnumerableObjectCollection, nullptr,
                                                     CLSCTX_INPROC_SERVER, IID_IObjectCollection,
                                                     reinterpret_cast<void**>(collection.Put())))) {
        for (const JumpItem& item : items) {
            win::ComPtr<IShellLinkW> link;
            if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IShellLinkW, reinterpret_cast<void**>(link.Put())))) {
                continue;
            }
            // Every link starts the same program; only the arguments differ between items.
            link->SetPath(W(program_));
            link->SetArguments(W(item.arguments));
            win::ComPtr<IPropertyStore> store;
            if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore,
                                               reinterpret_cast<void**>(store.Put())))) {
                PROPVARIANT v;
                PropVariantInit(&v);
                v.vt = VT_LPWSTR;
                // The title stored here under PKEY_Title is what Begin reads back for removed
                // items, so it is how removed entries are matched to search texts.
                v.pwszVal = const_cast<wchar_t*>(W(item.title));
                store->SetValue(PKEY_Title, v);
                store->Commit();
            }
            // A link whose property store could not be obtained is still added, without a title.
            collection->AddObject(link.Get());
        }
        win::ComPtr<IObjectArray> array;
        if (SUCCEEDED(collection->QueryInterface(IID_IObjectArray,
                                                 reinterpret_cast<void**>(array.Put())))) {
            const std::u16string category = Tr(u"TITLE.RecentSearches", u"Recent Searches");
            state_->list->AppendCategory(W(category), array.Get());
        }
    }
    state_->list->CommitList();
    // Ends the session; a second Commit without a new Begin returns at once.
    state_.reset();
}

}  // namespace kavo::gui
