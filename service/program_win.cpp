// Kavo_Srv: the build service and its console.
//   Kavo_Srv /sc            the interactive service menu
//   Kavo_Srv /sc install    install the service and start it (also: Kavo_Srv install)
//   Kavo_Srv /sc uninstall  stop the service and remove it (also: Kavo_Srv uninstall)
// Started by the service control manager it serves builds on \\.\pipe\Kavo_Service_3.5.1.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "indexer/build_platform.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "scan/journal_overlay.h"
#include "service/service_logic.h"
#include "service/service_texts.h"
#include "service/service_win.h"

namespace {

BOOL WINAPI OnConsoleControl(DWORD) {
    return FALSE;
}

// The console mode's test seam: with KAVO_SRV_RECORDED_JOURNAL set to "ID|PATH", every
// drive's journal is the $J bytes in the file PATH (read again at each request, so a test
// can make it grow), with the journal id ID in decimal. Wine, where these tests run, has no
// change journal. The service itself never reads it.
class RecordedJournalVolume final : public kavo::platform::IRawVolume {
  public:
    RecordedJournalVolume(std::u16string path, uint64_t id) : path_(std::move(path)), id_(id) {}
    uint32_t ReadAt(uint64_t, void*, size_t, size_t* got) override {
        *got = 0;
        return kavo::platform::kRawErrorNotSupported;
    }
    uint32_t GetVolumeData(kavo::platform::NtfsVolumeData*) override {
        return kavo::platform::kRawErrorNotSupported;
    }
    uint32_t GetFileRecord(uint64_t, void*, size_t, size_t*, uint64_t*) override {
        return kavo::platform::kRawErrorNotSupported;
    }
    uint32_t QueryJournal(kavo::platform::UsnJournalData* out) override {
        return Journal().QueryJournal(out);
    }
    uint32_t CreateJournal(uint64_t, uint64_t) override {
        return kavo::platform::kRawErrorNotSupported;
    }
    uint32_t ReadJournal(const kavo::platform::ReadJournalRequest& request,
                         void* out,
                         size_t capacity,
                         size_t* got) override {
        return Journal().ReadJournal(request, out, capacity, got);
    }
    uint32_t FileSizeById(uint64_t, uint64_t*) override {
        return kavo::platform::kRawErrorNotSupported;
    }
    std::optional<uint32_t> PathAttributes(const std::u16string&) override { return std::nullopt; }
    bool FileExistsAt(const std::u16string&) override { return false; }
    std::optional<uint64_t> FolderFileIndex(const std::u16string&) override { return std::nullopt; }

  private:
    kavo::JournalOverlayVolume Journal() {
        return kavo::JournalOverlayVolume(
            nullptr, kavo::platform::ReadWholeFile(path_).value_or(std::vector<uint8_t>{}), id_);
    }
    std::u16string path_;
    uint64_t id_;
};

kavo::service::FollowVolumeOpener RecordedJournalSeam() {
    const std::optional<std::u16string> seam = kavo::platform::GetEnv(u"KAVO_SRV_RECORDED_JOURNAL");
    const size_t bar = seam ? seam->find(u'|') : std::u16string::npos;
    if (bar == std::u16string::npos) {
        return {};
    }
    const uint64_t id = static_cast<uint64_t>(kavo::ParseLeadingInt64(seam->substr(0, bar)));
    const std::u16string path = seam->substr(bar + 1);
    return [id, path](char16_t, std::u16string*) -> std::unique_ptr<kavo::platform::IRawVolume> {
        return std::make_unique<RecordedJournalVolume>(path, id);
    };
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace kavo;
    using namespace kavo::service;
    platform::SetUserLocale();
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(win::U(argv[i]));
    }
    auto print = [](const std::u16string& text) {
        platform::StdoutWrite(text);
        platform::StdoutFlush();
    };
    switch (ParseArguments(args)) {
        case Action::kMenu:
            InteractiveMenu();
            return 0;
        case Action::kInstall:
            InstallAndStart();
            return 0;
        case Action::kUninstall:
            StopAndRemove();
            return 0;
        case Action::kUnsupported:
            print(T(Txt::kUnsupported));
            return 0;
        case Action::kByParent:
            break;
    }
    switch (ModeForParent(platform::ParentProcessName(), !args.empty())) {
        case ParentMode::kService:
            if (!RunAsService()) {
                ::OutputDebugStringW(L"WTF");
            }
            break;
        case ParentMode::kPipeServerOnConsole: {
            win::KernelHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
            ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
            ServePipe(stop.Get(), {}, RecordedJournalSeam());
            break;
        }
        case ParentMode::kMenuOrBanner:
            if (build::IsAdministrator()) {
                InteractiveMenu();
            } else {
                print(T(Txt::kBanner));
                print(u"\n");
                print(T(Txt::kPressKey));
                platform::WaitForKeyPress();
            }
            break;
        case ParentMode::kBanner:
            print(T(Txt::kBanner));
            break;
    }
    return 0;
}
