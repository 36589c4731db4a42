// The server pipes' access list, read back from a real instance, and the first-instance
// rule that keeps a squatter's pipe from being served on.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <map>

#include "platform/named_pipe_win.h"
#include "platform/unique_handle_win.h"

namespace kavo::win {
namespace {

std::wstring SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) {
        return L"?";
    }
    std::wstring s(text);
    ::LocalFree(text);
    return s;
}

TEST(PipeSecurity, TheAccessListReadBackGrantsWhatIsDescribedAndNoMore) {
    PipeSecurity security;
    ASSERT_TRUE(security.Valid());
    FileHandle pipe = CreateServerPipe(L"\\\\.\\pipe\\kavo_acl_test", true, 1, security);
    ASSERT_TRUE(pipe) << ::GetLastError();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(::GetSecurityInfo(pipe.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    // SID -> (allowed?, mask)
    std::map<std::wstring, std::pair<bool, DWORD>> got;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &ace));
        const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
        EXPECT_EQ(header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), 0);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* a = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            got[SidText(&a->SidStart)] = {true, a->Mask};
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* d = static_cast<ACCESS_DENIED_ACE*>(ace);
            got[SidText(&d->SidStart)] = {false, d->Mask};
        } else {
            ADD_FAILURE() << "unexpected entry type " << int(header->AceType);
        }
    }
    ::LocalFree(sd);
    const std::map<std::wstring, std::pair<bool, DWORD>> want = {
        {L"S-1-5-2", {false, FILE_ALL_ACCESS}},      // network logons: denied
        {L"S-1-5-18", {true, FILE_ALL_ACCESS}},      // SYSTEM
        {L"S-1-5-32-544", {true, FILE_ALL_ACCESS}},  // Administrators
        {L"S-1-5-4", {true, kPipeUserAccess}},       // interactive users: read and write
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(dacl->AceCount, 4);
    // Read and write, but no new instances (FILE_CREATE_PIPE_INSTANCE is FILE_APPEND_DATA).
    EXPECT_EQ(kPipeUserAccess & FILE_CREATE_PIPE_INSTANCE, 0u);
    EXPECT_EQ(kPipeUserAccess & (FILE_READ_DATA | FILE_WRITE_DATA),
              static_cast<DWORD>(FILE_READ_DATA | FILE_WRITE_DATA));
    EXPECT_EQ(kPipeUserAccess & (WRITE_DAC | WRITE_OWNER | DELETE), 0u);
}

bool UnderWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(PipeSecurity, AServerThatCameFirstIsNotServedOn) {
    if (UnderWine()) {
        // Wine 8 creates another instance whatever FILE_FLAG_FIRST_PIPE_INSTANCE says.
        GTEST_SKIP() << "the first-instance rule is not enforced under Wine";
    }
    PipeSecurity security;
    FileHandle squatter(::CreateNamedPipeW(L"\\\\.\\pipe\\kavo_squat_test", PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 512, 512, 0,
                                           nullptr));
    ASSERT_TRUE(squatter);
    FileHandle ours =
        CreateServerPipe(L"\\\\.\\pipe\\kavo_squat_test", /*first=*/true, 4, security);
    EXPECT_FALSE(ours);
    squatter.Reset();
    EXPECT_TRUE(CreateServerPipe(L"\\\\.\\pipe\\kavo_squat_test", /*first=*/true, 4, security));
}

}  // namespace
}  // namespace kavo::win
