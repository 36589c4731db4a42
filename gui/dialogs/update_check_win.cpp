#include "gui/dialogs/update_check_win.h"

#include <shellapi.h>
#include <wininet.h>

#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/version.h"
#include "gui/commands/commands.h"
#include "gui/dialogs/update_check.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

struct UpdateCheck::Shared {
    std::mutex lock;
    bool finished = false;             // under lock
    std::optional<std::string> bytes;  // under lock; what the download gave
    win::KernelHandle done;            // set by the download thread when it ends
};

namespace {

struct InternetTraits {
    using Type = HINTERNET;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::InternetCloseHandle(h); }
};
using InternetHandle = win::UniqueHandle<InternetTraits>;

// The version file's bytes (at most kMostVersionFileBytes), or nullopt for anything but a
// whole HTTP 200 answer over HTTPS (plain HTTP only for a loopback test address, which
// UpdateCheckUrl alone lets through). Redirects to plain HTTP are refused by WinINet itself.
std::optional<std::string> Download(const std::u16string& url) {
    InternetHandle net(InternetOpenW(W(u"Kavo/" + std::u16string(kKavoVersion)),
                                     INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!net) {
        return std::nullopt;
    }
    DWORD timeout = kUpdateCheckTimeoutMs;
    InternetSetOptionW(net.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(net.Get(), INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(net.Get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    const bool secure = url.starts_with(u"https://");
    const DWORD flags = (secure ? INTERNET_FLAG_SECURE : 0) | INTERNET_FLAG_RELOAD |
                        INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                        INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH;
    InternetHandle request(InternetOpenUrlW(net.Get(), W(url), nullptr, 0, flags, 0));
    if (!request) {
        return std::nullopt;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, nullptr) ||
        status != 200) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[1024];
    while (bytes.size() < kMostVersionFileBytes) {
        DWORD got = 0;
        if (!InternetReadFile(request.Get(), buffer, sizeof buffer, &got)) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    if (bytes.size() > kMostVersionFileBytes) {
        bytes.resize(kMostVersionFileBytes);
    }
    return bytes;
}

UINT IconFlag(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::kInformation:
            return MB_ICONINFORMATION;
        case MessageIcon::kQuestion:
            return MB_ICONQUESTION;
        case MessageIcon::kWarning:
        default:
            return MB_ICONWARNING;
    }
}

}  // namespace

bool UpdateCheck::Start(HWND notify, UINT message) {
    if (running_) {
        return false;
    }
    auto shared = std::make_shared<Shared>();
    shared->done.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!shared->done) {
        return false;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    wchar_t test_site[256] = {};
    const DWORD test_chars = GetEnvironmentVariableW(W(kUpdateTestSiteVariable), test_site, 256);
    const std::u16string url = UpdateCheckUrl(
        kProductSite, test_chars < 256 ? win::U(test_site, test_chars) : std::u16string_view(),
        (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    const uint32_t number = number_ + 1;
    try {
        // The download: never terminated; it ends by itself (WinINet's timeouts) and only
        // then lets go of the shared state.
        std::thread([shared, url] {
            std::optional<std::string> bytes;
            if (!url.empty()) {
                bytes = Download(url);
            }
            {
                std::lock_guard<std::mutex> hold(shared->lock);
                shared->finished = true;
                shared->bytes = std::move(bytes);
            }
            SetEvent(shared->done.Get());
        }).detach();
        // The waiter: answers the window in time whether or not the download has ended.
        std::thread([shared, notify, message, number] {
            WaitForSingleObject(shared->done.Get(), kUpdateCheckTimeoutMs);
            PostMessageW(notify, message, number, 0);
        }).detach();
    } catch (const std::system_error&) {
        return false;  // no thread; a download that did start posts nothing of its own
    }
    shared_ = std::move(shared);
    number_ = number;
    running_ = true;
    return true;
}

bool UpdateCheck::OnDone(HWND owner, WPARAM wp) {
    if (!running_ || wp != number_) {
        return false;
    }
    running_ = false;
    std::optional<std::string> bytes;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        if (shared_->finished) {
            bytes = std::move(shared_->bytes);
        }
    }
    shared_.reset();
    const UpdateMessage m = UpdateCheckMessage(bytes);
    const int answer = MessageBoxW(owner, W(m.text), W(m.title),
                                   IconFlag(m.icon) | (m.ok_cancel ? MB_OKCANCEL : MB_OK));
    if (m.ok_cancel && answer == IDOK) {
        const std::u16string page = DownloadPageUrl(kProductSite);
        if (!page.empty()) {
            ShellExecuteW(owner, L"open", W(page), nullptr, nullptr, SW_SHOWDEFAULT);
        }
    }
    return true;
}

}  // namespace kavo::gui
