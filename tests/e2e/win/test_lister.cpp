// A lister plugin for the tests: the five entry points, each call appended to the file
// named like the plugin with ".log" added. Its detect string is the content of the file
// named like the plugin with ".detect" added (none: empty). A plugin whose file name holds
// "fail" opens no window; the others show a static text naming the plugin and the file.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HMODULE g_self = nullptr;

std::wstring SelfPath() {
    wchar_t buf[MAX_PATH * 4] = L"";
    ::GetModuleFileNameW(g_self, buf, MAX_PATH * 4);
    return buf;
}

void Log(const std::wstring& line) {
    FILE* f = ::_wfopen((SelfPath() + L".log").c_str(), L"a, ccs=UTF-8");
    if (f) {
        std::fwprintf(f, L"%ls\n", line.c_str());
        std::fclose(f);
    }
}

std::wstring Name() {
    const std::wstring p = SelfPath();
    return p.substr(p.find_last_of(L'\\') + 1);
}

bool Fails() {
    return Name().find(L"fail") != std::wstring::npos;
}

HWND Show(HWND parent, const std::wstring& file) {
    if (Fails()) {
        return nullptr;
    }
    RECT rc;
    ::GetClientRect(parent, &rc);
    const std::wstring text = L"Plugin " + Name() + L" shows " + file;
    return ::CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0,
                             rc.right, rc.bottom, parent, nullptr, g_self, nullptr);
}

}  // namespace

struct ListDefaultParams {
    int size;
    DWORD version_low;
    DWORD version_high;
    char default_ini_name[MAX_PATH];
};

extern "C" {

__declspec(dllexport) HWND __stdcall ListLoadW(HWND parent, wchar_t* file, int flags) {
    Log(L"ListLoadW " + std::wstring(file) + L" " + std::to_wstring(flags) +
        (Fails() ? L" -> none" : L""));
    return Show(parent, file);
}

__declspec(dllexport) HWND __stdcall ListLoad(HWND parent, char* file, int flags) {
    const std::string s(file);
    Log(L"ListLoad " + std::wstring(s.begin(), s.end()) + L" " + std::to_wstring(flags));
    return Show(parent, std::wstring(s.begin(), s.end()));
}

__declspec(dllexport) void __stdcall ListCloseWindow(HWND window) {
    wchar_t text[512] = L"";
    ::GetWindowTextW(window, text, 512);
    Log(L"ListCloseWindow " + std::wstring(text));
    ::DestroyWindow(window);
}

__declspec(dllexport) void __stdcall ListGetDetectString(char* detect, int max_len) {
    FILE* f = ::_wfopen((SelfPath() + L".detect").c_str(), L"rb");
    size_t n = 0;
    if (f) {
        n = std::fread(detect, 1, static_cast<size_t>(max_len - 1), f);
        std::fclose(f);
    }
    detect[n] = '\0';
    Log(L"ListGetDetectString " + std::to_wstring(max_len));
}

__declspec(dllexport) void __stdcall ListSetDefaultParams(ListDefaultParams* p) {
    const std::string ini(p->default_ini_name);
    Log(L"ListSetDefaultParams " + std::to_wstring(p->size) + L" " +
        std::to_wstring(p->version_low) + L" " + std::to_wstring(p->version_high) + L" " +
        std::wstring(ini.begin(), ini.end()));
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = instance;
    }
    return TRUE;
}
