// kavo-guidriver.exe: drives and reads the main window of another process for the
// end-to-end tests and the GUI benchmark. Each command prints its answer on one line.
//   wait-window MS            the main window's handle once it is visible, or "none"
//   status                    the status bar's text
//   wait-status PREFIX MS     waits until the status text starts with PREFIX; prints it
//   status2                   the text of the status bar's second part (an owner-drawn part
//                             whose data points at its text), "" when there is none
//   title                     the main window's title
//   box                       the search box's text
//   settext TEXT              puts TEXT into the search box (as typing does)
//   popup                     the rows of the search box's visible completion popup,
//                             separated by tabs, or "hidden"
//   popup-rect                "x y w h" of that popup and "x y w h" of the box, on screen
//   box-point N               the screen point "x y" of the search box's character N
//   box-sel                   the search box's selection "start end"
//   count                     the result list's row count
//   rows N                    the first N rows, cells separated by tabs
//   header                    the column titles, separated by tabs
//   header-point N            the screen point "x y" of the N-th column header
//   focus                     "box", "list" or "other": where the keyboard focus is
//   wait-summoned MS          prints "polling", then waits until the main window is visible
//                             with the focus in the search box, then until it is in front;
//                             the system clock at both (ms since 1970)
//   key VK [ctrl|alt]         presses a key in the main window
//   view                      the list's top row, focused row and selected rows:
//                             "top=T focus=F sel=A-B,C-D"
//   messagebox MS [TITLE]     the text of a message box titled "Kavo" (or TITLE), or "none"
//   answer ID [TITLE]         presses its button ID (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7)
//   windows                   the number of main windows
//   visible                   "1" when the main window is visible, else "0"
//   placement                 show state and normal rectangle "s,l,t,r,b"
//   close                     posts WM_CLOSE; `wait-gone MS` waits for the window to go
//   stall MS                  for MS, times SendMessageTimeout(WM_NULL) every 5 ms; the
//                             longest answer in ms
//   bench KAVO DBDIR Q...     the GUI benchmark: starts KAVO gui over DBDIR, types the
//                             queries, sorts, scrolls and closes; key=value lines, then
//                             where the milliseconds of a keystroke, the start and the
//                             close went (the window's timing marks, KAVO_GUI_TRACE)
//   buildbench KAVO DBDIR X Q...  the build benchmark: starts KAVO gui over DBDIR (whose
//                             settings build in the background), builds drive X from the
//                             window three times: with a new file's name searched (stalls
//                             during the build and the reload, build end to results on
//                             screen, the whole cycle), while typing the queries (keystroke
//                             to "Found"), and once more for the cycle; key=value lines
//   toolbar-checked ID        "1" when the toolbar's button of command ID is checked, else "0"
//   post MSG [WPARAM [LPARAM]]  posts a message (hexadecimal) to the main window
//   hold-mutex NAME MS        holds a named mutex for MS
//   hold-hotkey MODS VK MS    holds a global hotkey (RegisterHotKey's modifiers and key) for
//                             MS; prints "held" or "refused"
//   wait-mutex-gone NAME MS   waits until no named mutex NAME exists: "gone" or "held"
//   dlg-combo TITLE ID        the items of a combo box anywhere in the dialog (its pages
//                             too), one per line, the selected one marked with "*" in front
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/window/gui_trace_win.h"

namespace {

using Clock = std::chrono::steady_clock;

HWND g_main = nullptr;
std::wstring g_box_title = L"Kavo";

HWND MainWindow() {
    if (!g_main || !IsWindow(g_main)) {
        g_main = FindWindowW(L"Kavo_Main_Window", nullptr);
    }
    return g_main;
}

HWND Child(int id) {
    HWND m = MainWindow();
    return m ? GetDlgItem(m, id) : nullptr;
}

HWND List() {
    return Child(7686);
}
HWND Status() {
    return Child(8366);
}
HWND Box() {
    return Child(8367);
}

// The visible completion popup of the main window's process.
HWND Popup() {
    DWORD main_pid = 0;
    GetWindowThreadProcessId(MainWindow(), &main_pid);
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, L"AcList", nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == main_pid && IsWindowVisible(w)) {
            return w;
        }
    }
    return nullptr;
}

std::wstring Rect(HWND w) {
    RECT r = {};
    GetWindowRect(w, &r);
    return std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
           std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top);
}

void Print(const std::wstring& s) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), out.data(), n, nullptr,
                        nullptr);
    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
}

std::wstring Text(HWND w) {
    if (!w) {
        return L"";
    }
    wchar_t buf[2048] = {};
    DWORD_PTR n = 0;
    SendMessageTimeoutW(w, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000,
                        &n);
    return std::wstring(buf, n);
}

// Memory in the window's process, for the messages that carry pointers.
class RemoteBuffer {
  public:
    RemoteBuffer(HWND w, size_t size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_) {
            remote_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
        }
    }
    ~RemoteBuffer() {
        if (remote_) {
            VirtualFreeEx(process_, remote_, 0, MEM_RELEASE);
        }
        if (process_) {
            CloseHandle(process_);
        }
    }
    void* Remote() const { return remote_; }
    bool Write(const void* data, size_t n, size_t offset = 0) {
        return WriteProcessMemory(process_, static_cast<char*>(remote_) + offset, data, n,
                                  nullptr) != FALSE;
    }
    bool Read(void* data, size_t n, size_t offset = 0) {
        return ReadProcessMemory(process_, static_cast<char*>(remote_) + offset, data, n,
                                 nullptr) != FALSE;
    }
    // Reads from any address of the window's process.
    bool ReadAt(const void* address, void* data, size_t n) {
        return ReadProcessMemory(process_, address, data, n, nullptr) != FALSE;
    }

  private:
    HANDLE process_ = nullptr;
    void* remote_ = nullptr;
    size_t size_;
};

std::wstring Cell(HWND list, RemoteBuffer& buf, int row, int sub) {
    constexpr size_t kTextOffset = 256;
    constexpr int kUnits = 1024;
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = sub;
    item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buf.Remote()) + kTextOffset);
    item.cchTextMax = kUnits;
    buf.Write(&item, sizeof item);
    DWORD_PTR n = 0;
    SendMessageTimeoutW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(buf.Remote()), SMTO_ABORTIFHUNG, 5000, &n);
    std::wstring text(static_cast<size_t>(n), L'\0');
    buf.Read(text.data(), n * sizeof(wchar_t), kTextOffset);
    return text;
}

int ColumnCount(HWND list) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    return static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
}

// `modifier`: VK_CONTROL, VK_MENU (Alt) or 0.
void Press(WORD vk, WORD modifier) {
    std::vector<INPUT> in;
    auto add = [&](WORD k, bool up) {
        INPUT i = {};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k;
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.push_back(i);
    };
    if (modifier) {
        add(modifier, false);
    }
    add(vk, false);
    add(vk, true);
    if (modifier) {
        add(modifier, true);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

void Foreground() {
    HWND m = MainWindow();
    if (m) {
        SetForegroundWindow(m);
    }
}

HWND FindMessageBox() {
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, L"#32770", nullptr)) != nullptr) {
        // "*" stands for any dialog of the main window (titles in other scripts).
        const bool any = g_box_title == L"*" && GetWindow(w, GW_OWNER) == MainWindow() &&
                         MainWindow() != nullptr;
        if (IsWindowVisible(w) && (any || Text(w) == g_box_title)) {
            return w;
        }
    }
    return nullptr;
}

// A control of a dialog, or of one of its child dialogs (the pages of a tab dialog); a
// visible one before a hidden one with the same ID.
struct FindItemState {
    int id;
    HWND found;
};

BOOL CALLBACK FindItemProc(HWND w, LPARAM lp) {
    auto* f = reinterpret_cast<FindItemState*>(lp);
    if (GetDlgCtrlID(w) == f->id &&
        (!f->found || (IsWindowVisible(w) && IsWindowVisible(GetParent(w))))) {
        f->found = w;
    }
    return TRUE;
}

HWND DialogItem(HWND dlg, int id) {
    if (HWND item = GetDlgItem(dlg, id)) {
        return item;
    }
    FindItemState f = {id, nullptr};
    EnumChildWindows(dlg, &FindItemProc, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

std::wstring MessageBoxText(HWND box) {
    std::wstring text;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[64] = {};
        GetClassNameW(c, cls, 64);
        if (lstrcmpiW(cls, L"Static") == 0) {
            text += Text(c);
        }
    }
    return text;
}

// The folder tree and the toolbar of the main window (children found by class).
struct FindChild {
    const wchar_t* cls;
    HWND found;
};

BOOL CALLBACK FindChildProc(HWND w, LPARAM lp) {
    auto* f = reinterpret_cast<FindChild*>(lp);
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    if (lstrcmpiW(name, f->cls) == 0 && IsWindowVisible(w)) {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND ChildOfClass(HWND parent, const wchar_t* cls) {
    FindChild f{cls, nullptr};
    EnumChildWindows(parent, &FindChildProc, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

int Wait(int ms, bool (*ready)()) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (ready()) {
            return 1;
        }
        Sleep(20);
    }
    return ready() ? 1 : 0;
}

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

size_t PrivateBytes(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc);
    // Wine leaves PrivateUsage at 0; the commit charge is the same figure there.
    return pmc.PrivateUsage != 0 ? pmc.PrivateUsage : pmc.PagefileUsage;
}

void Line(const std::wstring& key, double value) {
    wchar_t buf[64];
    swprintf(buf, 64, L"%.1f", value);
    Print(key + L"=" + buf);
}

void TraceMark(const char* name, const std::string& detail = {});

// Times WM_NULL round trips to the window while it runs; the longest is the worst stall.
// A round trip of kStallMarkMs or more is marked "stall <ms>" in the trace, so that the
// report can say what the window did meanwhile.
class StallMonitor {
  public:
    StallMonitor() : thread_([this] { Loop(); }) {}
    ~StallMonitor() {
        stop_ = true;
        thread_.join();
    }
    double TakeWorst() { return worst_.exchange(0); }

  private:
    void Loop() {
        while (!stop_) {
            HWND m = FindWindowW(L"Kavo_Main_Window", nullptr);
            if (m) {
                const auto t0 = Clock::now();
                DWORD_PTR r = 0;
                SendMessageTimeoutW(m, WM_NULL, 0, 0, SMTO_BLOCK, 20000, &r);
                const double ms = Ms(t0, Clock::now());
                if (ms >= kStallMarkMs) {
                    TraceMark("stall", std::to_string(static_cast<int>(ms)));
                }
                double w = worst_.load();
                while (ms > w && !worst_.compare_exchange_weak(w, ms)) {
                }
            }
            Sleep(2);
        }
    }
    static constexpr double kStallMarkMs = 25;
    std::atomic<bool> stop_{false};
    std::atomic<double> worst_{0};
    std::thread thread_;
};

// The benchmark's trace file: the window's timing marks (KAVO_GUI_TRACE) and the driver's.
std::wstring g_trace_path;

void TraceMark(const char* name, const std::string& detail) {
    if (g_trace_path.empty()) {
        return;
    }
    HANDLE f =
        CreateFileW(g_trace_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::string line =
        std::to_string(kavo::gui::GuiTrace::Now()) + " " + name + " " + detail + "\n";
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

struct TraceEvent {
    long long us;
    std::string name;
    std::string detail;
};

std::vector<TraceEvent> ReadTrace() {
    std::string text;
    HANDLE f = CreateFileW(g_trace_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        char buf[65536];
        DWORD n = 0;
        while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) {
            text.append(buf, n);
        }
        CloseHandle(f);
    }
    std::vector<TraceEvent> events;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TraceEvent e;
        if (fields >> e.us >> e.name) {
            std::getline(fields, e.detail);
            events.push_back(e);
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const TraceEvent& a, const TraceEvent& b) { return a.us < b.us; });
    return events;
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The steps between consecutive marks of `order` within each span from `first` to `last`
// (the last occurrence of each mark before the next one counts: a search that ran again
// ends with its last run); the median of each step over the spans, "key_step_ms=…".
void PrintSteps(const std::vector<TraceEvent>& events,
                const char* key,
                const std::vector<const char*>& order) {
    std::map<std::string, std::vector<double>> steps;
    size_t i = 0;
    while (i < events.size()) {
        if (events[i].name != order.front()) {
            ++i;
            continue;
        }
        std::map<std::string, long long> at;
        at[order.front()] = events[i].us;
        size_t j = i + 1;
        for (; j < events.size() && events[j].name != order.back(); ++j) {
            if (events[j].name == order.front()) {
                break;
            }
            at[events[j].name] = events[j].us;
        }
        if (j < events.size() && events[j].name == order.back()) {
            at[order.back()] = events[j].us;
            const char* prev = order.front();
            for (size_t k = 1; k < order.size(); ++k) {
                if (at.count(order[k]) == 0) {
                    continue;
                }
                steps[std::string(prev) + "_to_" + order[k]].push_back(
                    static_cast<double>(at[order[k]] - at[prev]) / 1000.0);
                prev = order[k];
            }
        }
        i = j;
    }
    for (const auto& [name, v] : steps) {
        wchar_t buf[160];
        swprintf(buf, 160, L"%hs_%hs_ms=%.1f (n=%zu)", key, name.c_str(), Median(v), v.size());
        Print(buf);
    }
}

// From each keystroke (two or more characters) to the first rows of its search drawn: the
// first rows of a long search ("first_drawn"), else the first painting of the list after it
// took the whole result ("drawn"); median and p90, and how many searches showed first rows.
void PrintFirstRows(const std::vector<TraceEvent>& events) {
    std::vector<double> times;
    int early = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].name != "d_set") {
            continue;
        }
        // Its own drawing: its first rows, or the first painting after it took the whole
        // result ("list"); a painting before that is still the previous search's.
        bool taken = false;
        for (size_t j = i + 1; j < events.size(); ++j) {
            const std::string& n = events[j].name;
            if (n == "d_close" || n == "d_sort") {
                break;
            }
            taken = taken || n == "list";
            if (n == "first_drawn" || (taken && n == "drawn")) {
                times.push_back(static_cast<double>(events[j].us - events[i].us) / 1000.0);
                break;
            }
        }
        for (size_t j = i + 1; j < events.size() && events[j].name.compare(0, 5, "d_set") != 0;
             ++j) {
            if (events[j].name == "first_drawn") {
                ++early;
                break;
            }
        }
    }
    if (times.empty()) {
        return;
    }
    std::sort(times.begin(), times.end());
    Line(L"keystroke_to_first_rows_median_ms", times[times.size() / 2]);
    Line(L"keystroke_to_first_rows_p90_ms",
         times[std::min(times.size() - 1, times.size() * 9 / 10)]);
    Line(L"first_rows_shown_early", static_cast<double>(early));
}

// The window's timing marks read back: where the milliseconds of a keystroke (two or more
// characters, from the box's text set to "Found" seen), of the start and of the close went,
// and what the UI thread did for longer than a few milliseconds at a time, with the phase of
// the run it fell in (the driver's last mark before it).
void PrintTraceReport() {
    const std::vector<TraceEvent> trace = ReadTrace();
    PrintSteps(trace, "keystroke",
               {"d_set", "change", "timer", "start", "run", "first_rows", "first_drawn",
                "engine_done", "done_msg", "list", "status", "d_found"});
    PrintFirstRows(trace);
    PrintSteps(trace, "startup",
               {"d_launch", "main", "prompts_done", "create", "created", "shown", "d_window",
                "loaded", "loaded_swapped", "loaded_hidden", "loaded_engine", "start",
                "loaded_live", "loaded_done", "engine_done", "status"});
    PrintSteps(trace, "close",
               {"d_close", "close", "save_placement", "save_columns", "save_recent", "save_toolbar",
                "save_db_locations", "saved", "unloaded", "quit", "d_gone"});
    std::string phase = "start";
    // The window's own longest message in each phase: a round trip above also waits for what
    // the window server and the driver do.
    std::map<std::string, int> longest;
    for (const TraceEvent& e : trace) {
        if (e.name.compare(0, 2, "d_") == 0) {
            phase = e.name;
        } else if (e.name == "slow") {
            Print(L"slow_ui_work=" + std::wstring(phase.begin(), phase.end()) + L":" +
                  std::wstring(e.detail.begin(), e.detail.end()));
            // "where message ms class"
            std::istringstream fields(e.detail);
            std::string where, message;
            int ms = 0;
            fields >> where >> message >> ms;
            longest[phase] = std::max(longest[phase], ms);
        }
    }
    for (const auto& [name, ms] : longest) {
        Line(L"longest_ui_work_ms[" + std::wstring(name.begin(), name.end()) + L"]", ms);
    }
    // Each long round trip with the window's slow work that ended within it.
    phase = "start";
    for (const TraceEvent& e : trace) {
        if (e.name.compare(0, 2, "d_") == 0) {
            phase = e.name;
        }
        if (e.name != "stall") {
            continue;
        }
        const long long begin = e.us - std::atol(e.detail.c_str()) * 1000;
        std::string during;
        for (const TraceEvent& w : trace) {
            if (w.name == "slow" && w.us >= begin && w.us <= e.us) {
                during += (during.empty() ? "" : ",") + w.detail;
            }
        }
        const std::string line = phase + ":" + e.detail + " ms, slow work within:" + during;
        Print(L"ui_stall=" + std::wstring(line.begin(), line.end()));
    }
}

// The window started from now on writes its timing marks to a file beside the database.
void StartTrace(const std::wstring& dbdir) {
    g_trace_path = dbdir + L"\\guibench-trace.txt";
    DeleteFileW(g_trace_path.c_str());
    SetEnvironmentVariableW(L"KAVO_GUI_TRACE", g_trace_path.c_str());
}

// Sets the text and waits for the "Found" status of that search; milliseconds.
double TimedSearch(const std::wstring& query) {
    const std::wstring before = Text(Status());
    const auto t0 = Clock::now();
    TraceMark(query.size() >= 2 ? "d_set" : "d_set_short");
    SendMessageW(Box(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(query.c_str()));
    bool changed = false;
    for (;;) {
        const std::wstring s = Text(Status());
        if (s != before) {
            changed = true;
        }
        if (changed && s.compare(0, 6, L"Found ") == 0) {
            TraceMark("d_found");
            return Ms(t0, Clock::now());
        }
        if (Ms(t0, Clock::now()) > 120000) {
            return -1;
        }
        // Each look is a message the window's thread answers: looking without a pause would
        // keep that thread (and the window server) busy with the driver.
        Sleep(1);
    }
}

// Starts KAVO gui over DBDIR without a console; false (said) when it cannot be started.
bool StartKavoGui(const std::wstring& kavo, const std::wstring& dbdir, PROCESS_INFORMATION* pi) {
    std::wstring line = L"\"" + kavo + L"\" --dbdir \"" + dbdir + L"\" gui";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, pi)) {
        Print(L"error=cannot start kavo.exe");
        return false;
    }
    return true;
}

// Starts KAVO gui over DBDIR and waits for its first "Found" status; false (said) when it
// cannot be started or ends first.
bool StartUntilSearchable(const std::wstring& kavo,
                          const std::wstring& dbdir,
                          PROCESS_INFORMATION* pi) {
    const auto t0 = Clock::now();
    if (!StartKavoGui(kavo, dbdir, pi)) {
        return false;
    }
    while (Text(Status()).compare(0, 6, L"Found ") != 0 && Ms(t0, Clock::now()) < 600000) {
        if (WaitForSingleObject(pi->hProcess, 5) == WAIT_OBJECT_0) {
            Print(L"error=kavo.exe ended while loading");
            return false;
        }
    }
    return true;
}

int Bench(int argc, wchar_t** argv) {
    const std::wstring kavo = argv[2];
    const std::wstring dbdir = argv[3];
    PROCESS_INFORMATION pi = {};
    StartTrace(dbdir);
    TraceMark("d_launch");
    const auto t0 = Clock::now();
    if (!StartKavoGui(kavo, dbdir, &pi)) {
        return 1;
    }
    while (!(MainWindow() && IsWindowVisible(MainWindow())) && Ms(t0, Clock::now()) < 60000) {
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) {
            Print(L"error=kavo.exe ended before its window showed");
            return 1;
        }
    }
    Line(L"window_ms", Ms(t0, Clock::now()));
    TraceMark("d_window");
    StallMonitor stalls;
    while (Text(Status()).compare(0, 6, L"Found ") != 0 && Ms(t0, Clock::now()) < 600000) {
        if (WaitForSingleObject(pi.hProcess, 2) == WAIT_OBJECT_0) {
            Print(L"error=kavo.exe ended while loading");
            return 1;
        }
    }
    Line(L"searchable_ms", Ms(t0, Clock::now()));
    Line(L"load_stall_ms", stalls.TakeWorst());
    Line(L"private_mb_after_load", PrivateBytes(pi.hProcess) / 1048576.0);
    // The query set is typed KAVO_GUIBENCH_ROUNDS times (5 unless said): one round's six
    // figures make a p90 of one sample, which one slow moment of the machine decides.
    wchar_t rounds_text[16] = {};
    GetEnvironmentVariableW(L"KAVO_GUIBENCH_ROUNDS", rounds_text, 16);
    const int rounds = std::clamp(_wtoi(rounds_text) > 0 ? _wtoi(rounds_text) : 5, 1, 100);
    std::vector<double> times;
    std::vector<std::vector<double>> per_query(static_cast<size_t>(argc));
    for (int round = 0; round < rounds; ++round) {
        for (int i = 4; i < argc; ++i) {
            const double ms = TimedSearch(argv[i]);
            per_query[static_cast<size_t>(i)].push_back(ms);
            if (std::wstring(argv[i]).size() >= 2) {
                times.push_back(ms);
            }
        }
    }
    for (int i = 4; i < argc; ++i) {
        Line(std::wstring(L"search_ms[") + argv[i] + L"]",
             Median(per_query[static_cast<size_t>(i)]));
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        Line(L"keystroke_to_found_median_ms", times[times.size() / 2]);
        Line(L"keystroke_to_found_p90_ms",
             times[std::min(times.size() - 1, times.size() * 9 / 10)]);
        Line(L"keystroke_to_found_max_ms", times.back());
    }
    Line(L"typing_stall_ms", stalls.TakeWorst());
    Line(L"all_items_ms", TimedSearch(L""));
    Line(L"rows", static_cast<double>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)));
    Line(L"private_mb_after_all_items", PrivateBytes(pi.hProcess) / 1048576.0);
    // Sort by size through Ctrl+3 (the third shown column): the window must keep answering.
    SetForegroundWindow(MainWindow());
    SetFocus(nullptr);
    stalls.TakeWorst();
    const auto s0 = Clock::now();
    TraceMark("d_sort");
    Press('3', VK_CONTROL);
    Sleep(100);
    while (SendMessageW(List(), 20458, 0, 0) != 0 && Ms(s0, Clock::now()) < 120000) {
        Sleep(5);
    }
    Line(L"sort_ms", Ms(s0, Clock::now()));
    Line(L"sort_stall_ms", stalls.TakeWorst());
    // Random jumps: time until the rows in view have their icons, then 10,000 jumps.
    const int rows = static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0));
    std::mt19937 rng(42);
    std::vector<double> fills;
    TraceMark("d_jumps");
    for (int i = 0; i < 20 && rows > 0; ++i) {
        const int row = static_cast<int>(rng() % static_cast<unsigned>(rows));
        const auto j0 = Clock::now();
        SendMessageW(List(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        UpdateWindow(List());
        while (SendMessageW(List(), 20459, 0, 0) > 0 && Ms(j0, Clock::now()) < 10000) {
            Sleep(1);
        }
        fills.push_back(Ms(j0, Clock::now()));
    }
    std::sort(fills.begin(), fills.end());
    if (!fills.empty()) {
        Line(L"jump_fill_median_ms", fills[fills.size() / 2]);
        Line(L"jump_fill_max_ms", fills.back());
    }
    for (int i = 0; i < 10000 && rows > 0; ++i) {
        SendMessageW(List(), LVM_ENSUREVISIBLE, rng() % static_cast<unsigned>(rows), FALSE);
    }
    Sleep(500);
    Line(L"scroll_stall_ms", stalls.TakeWorst());
    // The same at a held key's pace (a jump every 15 ms): the flood above queues the driver's
    // own messages through the window server before the round trips, this is what a user
    // scrolling meets.
    TraceMark("d_paced_jumps");
    for (int i = 0; i < 300 && rows > 0; ++i) {
        SendMessageW(List(), LVM_ENSUREVISIBLE, rng() % static_cast<unsigned>(rows), FALSE);
        Sleep(15);
    }
    Sleep(200);
    Line(L"paced_scroll_stall_ms", stalls.TakeWorst());
    Line(L"private_mb_after_scrolling", PrivateBytes(pi.hProcess) / 1048576.0);
    const auto c0 = Clock::now();
    TraceMark("d_close");
    PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    while (IsWindowVisible(MainWindow()) && Ms(c0, Clock::now()) < 60000) {
        Sleep(1);
    }
    Line(L"close_hidden_ms", Ms(c0, Clock::now()));
    WaitForSingleObject(pi.hProcess, 60000);
    Line(L"close_ms", Ms(c0, Clock::now()));
    TraceMark("d_gone");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    PrintTraceReport();
    return 0;
}

// The last write time of a file, 0 when absent.
uint64_t WriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA a = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) {
        return 0;
    }
    return static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32 |
           a.ftLastWriteTime.dwLowDateTime;
}

int BuildBench(int argc, wchar_t** argv) {
    const std::wstring kavo = argv[2];
    const std::wstring dbdir = argv[3];
    const wchar_t drive = argv[4][0];
    const std::wstring frs = dbdir + L"\\kavo.frs";
    PROCESS_INFORMATION pi = {};
    StartTrace(dbdir);
    TraceMark("d_launch");
    const auto t0 = Clock::now();
    if (!StartUntilSearchable(kavo, dbdir, &pi)) {
        return 1;
    }
    Line(L"searchable_ms", Ms(t0, Clock::now()));
    const WPARAM build_cmd = static_cast<WPARAM>(40180 + (towupper(drive) - L'A'));
    StallMonitor stalls;
    // Runs one build of the drive with a new file there, its name searched; the figures of
    // the build and of the reload after it.
    auto cycle = [&](int n, bool typing) {
        const std::wstring name = L"kavobench-new-" + std::to_wstring(GetTickCount()) + L"-" +
                                  std::to_wstring(n) + L".txt";
        const std::wstring path = std::wstring(1, drive) + L":\\" + name;
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            CloseHandle(f);
        }
        if (!typing) {
            TimedSearch(name);  // Found 0
        }
        const uint64_t before = WriteTime(frs);
        stalls.TakeWorst();
        const auto b0 = Clock::now();
        TraceMark("d_build");
        PostMessageW(MainWindow(), WM_COMMAND, build_cmd, 0);
        std::vector<double> typed;
        const wchar_t* const* q = argv + 5;
        int qi = 0;
        while (WriteTime(frs) == before && Ms(b0, Clock::now()) < 600000) {
            if (typing && argc > 5) {
                typed.push_back(TimedSearch(q[qi % (argc - 5)]));
                ++qi;
            } else {
                Sleep(2);
            }
        }
        const auto saved = Clock::now();
        TraceMark("d_reload");
        const std::wstring tag = L"[" + std::to_wstring(n) + L"]";
        Line(L"build_to_saved_ms" + tag, Ms(b0, saved));
        Line(L"stall_during_build_ms" + tag, stalls.TakeWorst());
        if (typing) {
            std::sort(typed.begin(), typed.end());
            if (!typed.empty()) {
                Line(L"keystroke_to_found_during_build_median_ms", typed[typed.size() / 2]);
                Line(L"keystroke_to_found_during_build_max_ms", typed.back());
                Line(L"keystroke_to_found_during_build_count", static_cast<double>(typed.size()));
            }
            SendMessageW(Box(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        }
        while (SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0) != 1 &&
               Ms(saved, Clock::now()) < 600000) {
            Sleep(1);
        }
        const auto shown = Clock::now();
        Line(L"saved_to_new_results_ms" + tag, Ms(saved, shown));
        Line(L"whole_cycle_ms" + tag, Ms(b0, shown));
        // The live index may show the new file before the reload after the build: the next
        // build request would find this build still loading (and be refused) unless the
        // reload is over.
        auto reloaded = [] {
            bool after = false;
            for (const TraceEvent& e : ReadTrace()) {
                after = e.name == "d_reload" ? false : after || e.name == "loaded_live";
            }
            return after;
        };
        while (!reloaded() && Ms(saved, Clock::now()) < 600000) {
            Sleep(20);
        }
        Sleep(300);
        Line(L"stall_during_reload_ms" + tag, stalls.TakeWorst());
        DeleteFileW(path.c_str());
    };
    cycle(1, false);
    cycle(2, true);
    cycle(3, false);
    Line(L"private_mb_at_end", PrivateBytes(pi.hProcess) / 1048576.0);
    const auto c0 = Clock::now();
    TraceMark("d_close");
    PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    while (IsWindowVisible(MainWindow()) && Ms(c0, Clock::now()) < 60000) {
        Sleep(1);
    }
    Line(L"close_hidden_ms", Ms(c0, Clock::now()));
    WaitForSingleObject(pi.hProcess, 60000);
    Line(L"close_ms", Ms(c0, Clock::now()));
    TraceMark("d_gone");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    PrintTraceReport();
    return 0;
}

// The live index's figures: files created on DRIVE (a watched folder drive) while the
// window searches for them: the time from each file's creation to its row (20 files, one by
// one), then a burst of N files (argument 5, default 10,000): the time from the last file to
// the last row, and the longest UI-thread stall in each phase.
int LiveBench(int argc, wchar_t** argv) {
    const std::wstring kavo = argv[2];
    const std::wstring dbdir = argv[3];
    const wchar_t drive = argv[4][0];
    const int burst = argc > 5 ? _wtoi(argv[5]) : 10000;
    PROCESS_INFORMATION pi = {};
    StartTrace(dbdir);
    const auto t0 = Clock::now();
    if (!StartUntilSearchable(kavo, dbdir, &pi)) {
        return 1;
    }
    Line(L"searchable_ms", Ms(t0, Clock::now()));
    const std::wstring tag = L"kavolive" + std::to_wstring(GetTickCount());
    Line(L"search_ms", TimedSearch(tag));
    Sleep(1500);  // the sources start after the load
    StallMonitor stalls;
    auto create = [&](const std::wstring& name) {
        const std::wstring path = std::wstring(1, drive) + L":\\" + name;
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            CloseHandle(f);
        }
    };
    auto rows = [] { return static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)); };
    std::vector<double> latency;
    for (int i = 0; i < 20; ++i) {
        TraceMark("d_create");
        create(tag + L"-one-" + std::to_wstring(i) + L".txt");
        const auto c0 = Clock::now();
        while (rows() < i + 1 && Ms(c0, Clock::now()) < 60000) {
            Sleep(1);
        }
        latency.push_back(Ms(c0, Clock::now()));
        TraceMark("d_row");
        Sleep(300);
    }
    std::sort(latency.begin(), latency.end());
    Line(L"create_to_row_median_ms", latency[latency.size() / 2]);
    Line(L"create_to_row_p90_ms", latency[latency.size() * 9 / 10]);
    Line(L"create_to_row_max_ms", latency.back());
    Line(L"stall_during_single_creates_ms", stalls.TakeWorst());
    const auto b0 = Clock::now();
    for (int i = 0; i < burst; ++i) {
        create(tag + L"-burst-" + std::to_wstring(i) + L".dat");
    }
    const auto b1 = Clock::now();
    while (rows() < 20 + burst && Ms(b1, Clock::now()) < 600000) {
        Sleep(2);
    }
    Line(L"burst_files", burst);
    Line(L"burst_creation_ms", Ms(b0, b1));
    Line(L"burst_last_file_to_last_row_ms", Ms(b1, Clock::now()));
    Line(L"burst_rows", rows());
    Line(L"stall_during_burst_ms", stalls.TakeWorst());
    // Keystrokes once the burst is in.
    std::vector<double> typed;
    for (const wchar_t* q : {L"r", L"re", L"rep", L"report", L"lib"}) {
        typed.push_back(TimedSearch(q));
    }
    std::sort(typed.begin(), typed.end());
    Line(L"keystroke_to_found_after_burst_median_ms", typed[typed.size() / 2]);
    Line(L"private_mb_at_end", PrivateBytes(pi.hProcess) / 1048576.0);
    PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    WaitForSingleObject(pi.hProcess, 60000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Where the milliseconds from a file's creation to its row went, and what held the UI
    // thread.
    const std::vector<TraceEvent> trace = ReadTrace();
    for (const TraceEvent& e : trace) {
        if (e.name == "slow") {
            Print(L"slow_ui_work=" + std::wstring(e.detail.begin(), e.detail.end()));
        }
    }
    PrintSteps(trace, "create",
               {"d_create", "live_fold", "live_handed", "live_prepared", "live_ready",
                "loaded_swapped", "loaded_hidden", "loaded_engine", "loaded_filter", "start",
                "loaded_done", "engine_done", "list", "status", "d_row"});
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::wstring cmd = argv[1];
    auto arg = [&](int i) { return i < argc ? std::wstring(argv[i]) : std::wstring(); };
    auto num = [&](int i, int def) { return i < argc ? _wtoi(argv[i]) : def; };
    if (cmd == L"wait-window") {
        Wait(num(2, 30000), [] {
            HWND m = MainWindow();
            return m != nullptr && IsWindowVisible(m) != FALSE;
        });
        Print(MainWindow() ? L"found" : L"none");
        return MainWindow() ? 0 : 1;
    }
    if (cmd == L"hold-hotkey") {
        const bool held = RegisterHotKey(nullptr, 1, static_cast<UINT>(num(2, 0)),
                                         static_cast<UINT>(num(3, 0))) != FALSE;
        Print(held ? L"held" : L"refused");
        if (held) {
            Sleep(static_cast<DWORD>(num(4, 1000)));
            UnregisterHotKey(nullptr, 1);
        }
        return held ? 0 : 1;
    }
    if (cmd == L"focus-window") {
        // focus-window MS: shows a small window titled "kavo-focus-window" for at most MS
        // milliseconds, and ends sooner once the main window, seen before, is gone. Under
        // Xvfb a key pressed while no window of the prefix has the X keyboard focus never
        // reaches Wine: with the main window hidden, this one takes the focus, as another
        // program's window would on Windows when the user presses a global hotkey.
        // In the screen's bottom right corner, clear of the main window in screenshots.
        HWND w =
            CreateWindowExW(0, L"STATIC", L"kavo-focus-window", WS_POPUP | WS_VISIBLE | WS_BORDER,
                            GetSystemMetrics(SM_CXSCREEN) - 170, GetSystemMetrics(SM_CYSCREEN) - 70,
                            160, 60, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!w) {
            return 1;
        }
        const auto end = Clock::now() + std::chrono::milliseconds(num(2, 60000));
        bool seen = false;
        while (Clock::now() < end) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            const bool there = MainWindow() != nullptr;
            if (seen && !there) {
                break;
            }
            seen = seen || there;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        DestroyWindow(w);
        return 0;
    }
    if (cmd == L"visible") {
        Print(MainWindow() && IsWindowVisible(MainWindow()) ? L"1" : L"0");
        return 0;
    }
    if (cmd == L"windows") {
        int n = 0;
        HWND w = nullptr;
        while ((w = FindWindowExW(nullptr, w, L"Kavo_Main_Window", nullptr)) != nullptr) {
            ++n;
        }
        Print(std::to_wstring(n));
        return 0;
    }
    if (cmd == L"bench" && argc >= 4) {
        return Bench(argc, argv);
    }
    if (cmd == L"buildbench" && argc >= 5) {
        return BuildBench(argc, argv);
    }
    if (cmd == L"livebench" && argc >= 5) {
        return LiveBench(argc, argv);
    }
    if (cmd == L"hold-mutex") {
        HANDLE m = CreateMutexW(nullptr, TRUE, arg(2).c_str());
        Print(m ? L"held" : L"failed");
        Sleep(static_cast<DWORD>(num(3, 10000)));
        if (m) {
            CloseHandle(m);
        }
        return 0;
    }
    if (cmd == L"wait-mutex-gone") {
        static std::wstring name;
        name = arg(2);
        const int gone = Wait(num(3, 30000), [] {
            HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
            if (m) {
                CloseHandle(m);
                return false;
            }
            return true;
        });
        Print(gone ? L"gone" : L"held");
        return gone ? 0 : 1;
    }
    // Dialogs of the main window, found by their title: dlg-wait TITLE [ms],
    // dlg-text TITLE ID [TEXT] (reads, or sets), dlg-click TITLE ID, dlg-list TITLE ID (the
    // list box's strings, one per line), dlg-select TITLE ID INDEX (a list box selection, as
    // a click makes it), dlg-hotkey TITLE ID [VALUE] (a hotkey control's value, read or set
    // as the user's keys would), dlg-post TITLE MSG(hex) WPARAM, dlg-gone TITLE [ms],
    // dlg-press TITLE ID (a button clicked: BM_CLICK), dlg-combo TITLE ID INDEX (a combo box
    // selection, as the user makes it), dlg-send TITLE ID MSG(hex) WPARAM (the answer),
    // dlg-state TITLE ID ("enabled", "disabled", "hidden" or "none"), dlg-x-target TITLE ID
    // [link] (as x-focus-target: the dialog's X window and the screen point of the control's
    // middle, or of its first link).
    // A control ID is looked for in the dialog first, then in its child dialogs (pages).
    if (cmd.rfind(L"dlg-", 0) == 0) {
        g_box_title = arg(2);
        if (cmd == L"dlg-wait" || cmd == L"dlg-gone") {
            const bool want = cmd == L"dlg-wait";
            const int ok = Wait(
                num(3, 10000), want ? +[] { return FindMessageBox() != nullptr; }
                                    : +[] { return FindMessageBox() == nullptr; });
            Print(ok ? L"ok" : L"timeout");
            return ok ? 0 : 1;
        }
        HWND dlg = FindMessageBox();
        if (!dlg) {
            Print(L"none");
            return 1;
        }
        const int id = num(3, 0);
        HWND item = DialogItem(dlg, id);
        if (cmd == L"dlg-text") {
            if (argc > 4) {
                const std::wstring t = arg(4);
                SendMessageW(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
                Print(L"ok");
            } else {
                Print(Text(item));
            }
        } else if (cmd == L"dlg-click") {
            PostMessageW(item ? GetParent(item) : dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(item));
            Print(L"ok");
        } else if (cmd == L"dlg-press") {
            PostMessageW(item, BM_CLICK, 0, 0);
            Print(L"ok");
        } else if (cmd == L"dlg-combo" && argc > 4) {
            // With an index: that item chosen. Without: the items listed (below).
            SendMessageW(item, CB_SETCURSEL, static_cast<WPARAM>(num(4, 0)), 0);
            SendMessageW(GetParent(item), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(item));
            Print(L"ok");
        } else if (cmd == L"dlg-send") {
            const LRESULT r =
                SendMessageW(item, static_cast<UINT>(wcstoul(arg(4).c_str(), nullptr, 16)),
                             static_cast<WPARAM>(num(5, 0)), 0);
            Print(std::to_wstring(r));
        } else if (cmd == L"dlg-state") {
            Print(item == nullptr              ? L"none"
                  : !IsWindowVisible(item)     ? L"hidden"
                  : IsWindowEnabled(item) != 0 ? L"enabled"
                                               : L"disabled");
        } else if (cmd == L"dlg-x-target") {
            // As x-focus-target, for the dialog and the middle of its control ID; with "link",
            // a point of the first link of a SysLink control (found by LM_HITTEST).
            SetForegroundWindow(dlg);
            RECT r = {};
            GetWindowRect(item ? item : dlg, &r);
            int x = (r.left + r.right) / 2;
            if (item && arg(4) == L"link") {
                RemoteBuffer buf(item, sizeof(LHITTESTINFO));
                for (int at = 0; at < r.right - r.left; at += 2) {
                    LHITTESTINFO hit = {};
                    hit.pt = {at, (r.bottom - r.top) / 2};
                    buf.Write(&hit, sizeof hit);
                    if (SendMessageW(item, LM_HITTEST, 0, reinterpret_cast<LPARAM>(buf.Remote()))) {
                        x = r.left + at + 4;
                        break;
                    }
                }
            }
            const auto xid = reinterpret_cast<uintptr_t>(GetPropW(dlg, L"__wine_x11_whole_window"));
            Print(std::to_wstring(xid) + L" " + std::to_wstring(x) + L" " +
                  std::to_wstring((r.top + r.bottom) / 2));
        } else if (cmd == L"dlg-key") {
            // A key pressed in the control (posted to it, as the message loop would route it).
            const WPARAM vk = static_cast<WPARAM>(num(4, 0));
            PostMessageW(item, WM_KEYDOWN, vk, 1);
            PostMessageW(item, WM_KEYUP, vk, 0xC0000001);
            Print(L"ok");
        } else if (cmd == L"dlg-post") {
            PostMessageW(dlg, static_cast<UINT>(wcstoul(arg(3).c_str(), nullptr, 16)),
                         static_cast<WPARAM>(wcstoul(arg(4).c_str(), nullptr, 10)), 0);
            Print(L"ok");
        } else if (cmd == L"dlg-list") {
            const int n = static_cast<int>(SendMessageW(item, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                const int len = static_cast<int>(SendMessageW(item, LB_GETTEXTLEN, i, 0));
                std::wstring t(static_cast<size_t>(std::max(len, 0)) + 1, L'\0');
                SendMessageW(item, LB_GETTEXT, i, reinterpret_cast<LPARAM>(t.data()));
                t.resize(static_cast<size_t>(std::max(len, 0)));
                Print(t);
            }
        } else if (cmd == L"dlg-combo") {
            const int n = static_cast<int>(SendMessageW(item, CB_GETCOUNT, 0, 0));
            const int selected = static_cast<int>(SendMessageW(item, CB_GETCURSEL, 0, 0));
            for (int i = 0; i < n; ++i) {
                const int len = static_cast<int>(SendMessageW(item, CB_GETLBTEXTLEN, i, 0));
                std::wstring t(static_cast<size_t>(std::max(len, 0)) + 1, L'\0');
                SendMessageW(item, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(t.data()));
                t.resize(static_cast<size_t>(std::max(len, 0)));
                Print((i == selected ? L"*" : L"") + t);
            }
        } else if (cmd == L"dlg-select") {
            SendMessageW(item, LB_SETCURSEL, static_cast<WPARAM>(num(4, 0)), 0);
            SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(item));
            Print(L"ok");
        } else if (cmd == L"dlg-hotkey") {
            if (argc > 4) {
                SendMessageW(item, HKM_SETHOTKEY, static_cast<WPARAM>(num(4, 0)), 0);
                SendMessageW(GetParent(item), WM_COMMAND, MAKEWPARAM(id, EN_CHANGE),
                             reinterpret_cast<LPARAM>(item));
                Print(L"ok");
            } else {
                Print(std::to_wstring(SendMessageW(item, HKM_GETHOTKEY, 0, 0)) +
                      (IsWindowEnabled(item) ? L" enabled" : L" disabled"));
            }
        } else {
            Print(L"bad command");
            return 2;
        }
        return 0;
    }
    if (cmd == L"title-of-dialog") {
        // The title of the main window's dialog that is open.
        g_box_title = L"*";
        HWND dlg = FindMessageBox();
        Print(dlg ? Text(dlg) : L"none");
        return dlg ? 0 : 1;
    }
    // A window gone before the wait began (a close that ended the process at once) is gone.
    if (!MainWindow() && cmd == L"wait-gone") {
        Print(L"gone");
        return 0;
    }
    if (!MainWindow() && cmd != L"messagebox" && cmd != L"answer") {
        Print(L"none");
        return 1;
    }
    if (cmd == L"status") {
        Print(Text(Status()));
    } else if (cmd == L"status2") {
        HWND bar = Status();
        RemoteBuffer buf(bar, 4096);
        std::wstring text;
        if (SendMessageW(bar, SB_GETPARTS, 0, 0) >= 2) {
            const LRESULT data =
                SendMessageW(bar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(buf.Remote()));
            // Piece by piece up to its end, never reading far past it.
            const wchar_t* at = reinterpret_cast<const wchar_t*>(data);
            wchar_t c = 0;
            while (data != 0 && text.size() < 4096 && buf.ReadAt(at, &c, sizeof c) && c != 0) {
                text += c;
                ++at;
            }
        }
        Print(text);
    } else if (cmd == L"wait-status") {
        const std::wstring prefix = arg(2);
        const auto end = Clock::now() + std::chrono::milliseconds(num(3, 30000));
        std::wstring s;
        do {
            s = Text(Status());
            if (s.compare(0, prefix.size(), prefix) == 0) {
                break;
            }
            Sleep(10);
        } while (Clock::now() < end);
        Print(s);
        return s.compare(0, prefix.size(), prefix) == 0 ? 0 : 1;
    } else if (cmd == L"title") {
        Print(Text(MainWindow()));
    } else if (cmd == L"box") {
        Print(Text(Box()));
    } else if (cmd == L"popup") {
        std::wstring rows = Popup() ? Text(Popup()) : L"hidden";
        std::replace(rows.begin(), rows.end(), L'\n', L'\t');
        Print(rows);
    } else if (cmd == L"popup-rect") {
        Print(Popup() ? Rect(Popup()) + L" " + Rect(Box()) : L"hidden");
    } else if (cmd == L"box-point") {
        // A rich edit writes the point through the pointer in wParam: memory in its process.
        HWND box = Box();
        RemoteBuffer buf(box, 64);
        SendMessageW(box, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(buf.Remote()), num(2, 0));
        POINT pt = {};
        buf.Read(&pt, sizeof pt);
        ClientToScreen(box, &pt);
        Print(std::to_wstring(pt.x) + L" " + std::to_wstring(pt.y));
    } else if (cmd == L"box-sel") {
        const LRESULT r = SendMessageW(Box(), EM_GETSEL, 0, 0);
        Print(std::to_wstring(LOWORD(r)) + L" " + std::to_wstring(HIWORD(r)));
    } else if (cmd == L"settext") {
        const std::wstring t = arg(2);
        SendMessageW(Box(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
        Print(L"ok");
    } else if (cmd == L"select-row") {
        // Selects and focuses one row (every other row deselected).
        HWND list = List();
        RemoteBuffer buf(list, 256);
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = 0;
        buf.Write(&item, sizeof item);
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(buf.Remote()));
        // Every row named is selected; the first gets the focus.
        for (int a = 2; a < argc; ++a) {
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = a == 2 ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_SELECTED;
            buf.Write(&item, sizeof item);
            SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(num(a, 0)),
                         reinterpret_cast<LPARAM>(buf.Remote()));
        }
        Print(L"ok");
    } else if (cmd == L"row-point") {
        // The screen point in the middle of a row's name cell.
        HWND list = List();
        RemoteBuffer buf(list, 64);
        RECT r = {};
        r.left = LVIR_LABEL;
        buf.Write(&r, sizeof r);
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(num(2, 0)),
                     reinterpret_cast<LPARAM>(buf.Remote()));
        buf.Read(&r, sizeof r);
        POINT pt = {r.left + 20, (r.top + r.bottom) / 2};
        ClientToScreen(list, &pt);
        Print(std::to_wstring(pt.x) + L" " + std::to_wstring(pt.y));
    } else if (cmd == L"clipboard") {
        std::wstring text;
        if (OpenClipboard(nullptr)) {
            if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
                if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
                    text = p;
                    GlobalUnlock(h);
                }
            }
            CloseClipboard();
        }
        std::replace(text.begin(), text.end(), L'\r', L'|');
        std::replace(text.begin(), text.end(), L'\n', L'|');
        Print(text);
    } else if (cmd == L"toolbar-checked") {
        // "1" when the toolbar's button of command ID is checked, "0" when not, "none" when
        // the toolbar or the button is missing.
        HWND tb = ChildOfClass(MainWindow(), L"ToolbarWindow32");
        const WPARAM id = static_cast<WPARAM>(num(2, 0));
        if (!tb || SendMessageW(tb, TB_COMMANDTOINDEX, id, 0) < 0) {
            Print(L"none");
            return 1;
        }
        Print(SendMessageW(tb, TB_ISBUTTONCHECKED, id, 0) ? L"1" : L"0");
    } else if (cmd == L"toolbar") {
        // The toolbar's buttons in order (0 for a separator), and the button height.
        HWND tb = ChildOfClass(MainWindow(), L"ToolbarWindow32");
        if (!tb) {
            Print(L"none");
            return 1;
        }
        RemoteBuffer buf(tb, 256);
        std::wstring line;
        const int n = static_cast<int>(SendMessageW(tb, TB_BUTTONCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            SendMessageW(tb, TB_GETBUTTON, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(buf.Remote()));
            TBBUTTON b = {};
            buf.Read(&b, sizeof b);
            line += (i ? L" " : L"") + std::to_wstring((b.fsStyle & BTNS_SEP) ? 0 : b.idCommand);
        }
        Print(line);
        Print(std::to_wstring(HIWORD(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0))));
    } else if (cmd == L"tree-point") {
        // The screen point in the middle of the n-th visible item's text.
        HWND tree = ChildOfClass(MainWindow(), L"SysTreeView32");
        if (!tree) {
            Print(L"none");
            return 1;
        }
        LRESULT item = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0);
        for (int i = 0; i < num(2, 0) && item; ++i) {
            item = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, item);
        }
        RemoteBuffer buf(tree, 64);
        RECT r = {};
        *reinterpret_cast<LRESULT*>(&r) = item;  // in: the item handle
        buf.Write(&r, sizeof r);
        SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(buf.Remote()));
        buf.Read(&r, sizeof r);
        POINT pt = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(tree, &pt);
        Print(std::to_wstring(pt.x) + L" " + std::to_wstring(pt.y));
    } else if (cmd == L"tree-rect") {
        HWND tree = ChildOfClass(MainWindow(), L"SysTreeView32");
        Print(tree ? Rect(GetParent(tree)) : L"none");
    } else if (cmd == L"client-width") {
        RECT rc;
        GetClientRect(MainWindow(), &rc);
        Print(std::to_wstring(rc.right));
    } else if (cmd == L"count") {
        Print(std::to_wstring(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)));
    } else if (cmd == L"rows") {
        HWND list = List();
        RemoteBuffer buf(list, 4096);
        const int n =
            std::min<int>(num(2, 10), static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
        const int cols = ColumnCount(list);
        for (int r = 0; r < n; ++r) {
            std::wstring line;
            for (int c = 0; c < cols; ++c) {
                if (c > 0) {
                    line += L"\t";
                }
                line += Cell(list, buf, r, c);
            }
            Print(line);
        }
    } else if (cmd == L"header") {
        HWND list = List();
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        RemoteBuffer buf(header, 4096);
        std::wstring line;
        for (int c = 0; c < ColumnCount(list); ++c) {
            HDITEMW item = {};
            item.mask = HDI_TEXT | HDI_FORMAT;
            item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buf.Remote()) + 256);
            item.cchTextMax = 256;
            buf.Write(&item, sizeof item);
            SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(c),
                         reinterpret_cast<LPARAM>(buf.Remote()));
            HDITEMW back = {};
            buf.Read(&back, sizeof back);
            wchar_t text[256] = {};
            buf.Read(text, sizeof text - sizeof(wchar_t), 256);
            if (c > 0) {
                line += L"\t";
            }
            line += text;
            if (back.fmt & HDF_SORTUP) {
                line += L"^";
            } else if (back.fmt & HDF_SORTDOWN) {
                line += L"v";
            }
        }
        Print(line);
    } else if (cmd == L"header-point") {
        HWND list = List();
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        RemoteBuffer buf(header, 256);
        SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(num(2, 0)),
                     reinterpret_cast<LPARAM>(buf.Remote()));
        RECT r = {};
        buf.Read(&r, sizeof r);
        POINT pt = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(header, &pt);
        Print(std::to_wstring(pt.x) + L" " + std::to_wstring(pt.y));
    } else if (cmd == L"x-focus-target") {
        // The X window of the main window (Wine keeps it as a window property) and the
        // screen point of the search box's middle: the harness gives that window the X
        // keyboard focus and puts the pointer over the box before it types (the window's own
        // focus, box or list, stays where the test put it).
        Foreground();
        RECT r = {};
        GetWindowRect(Box(), &r);
        const auto xid =
            reinterpret_cast<uintptr_t>(GetPropW(MainWindow(), L"__wine_x11_whole_window"));
        Print(std::to_wstring(xid) + L" " + std::to_wstring((r.left + r.right) / 2) + L" " +
              std::to_wstring((r.top + r.bottom) / 2));
    } else if (cmd == L"wait-summoned") {
        // wait-summoned MS: prints "polling", then waits (at most MS) until the main window is
        // visible with the keyboard focus in the search box, and then until it is also the
        // foreground window; prints the system clock at both, in ms since 1970 (the hotkey
        // benchmark compares them with the host's clock at the press).
        const DWORD tid = GetWindowThreadProcessId(MainWindow(), nullptr);
        const auto end = Clock::now() + std::chrono::milliseconds(num(2, 5000));
        const auto now_ms = [] {
            FILETIME ft;
            GetSystemTimePreciseAsFileTime(&ft);
            const uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
            return static_cast<double>(t - 116444736000000000ull) / 10000.0;
        };
        Print(L"polling");
        double shown = 0;
        while (Clock::now() < end) {
            GUITHREADINFO gti = {};
            gti.cbSize = sizeof gti;
            if (shown == 0 && IsWindowVisible(MainWindow()) && !IsIconic(MainWindow()) &&
                GetGUIThreadInfo(tid, &gti) && gti.hwndFocus == Box()) {
                shown = now_ms();
            }
            if (shown != 0 && GetForegroundWindow() == MainWindow()) {
                wchar_t text[96];
                swprintf(text, 96, L"%.3f %.3f", shown, now_ms());
                Print(text);
                return 0;
            }
            Sleep(1);
        }
        Print(L"timeout");
        return 1;
    } else if (cmd == L"focus") {
        DWORD tid = GetWindowThreadProcessId(MainWindow(), nullptr);
        GUITHREADINFO gti = {};
        gti.cbSize = sizeof gti;
        GetGUIThreadInfo(tid, &gti);
        Print(gti.hwndFocus == Box() ? L"box" : gti.hwndFocus == List() ? L"list" : L"other");
    } else if (cmd == L"key") {
        Foreground();
        Sleep(100);
        Press(static_cast<WORD>(num(2, 0)), arg(3) == L"ctrl"  ? VK_CONTROL
                                            : arg(3) == L"alt" ? VK_MENU
                                                               : 0);
        Sleep(200);
        Print(L"ok");
    } else if (cmd == L"view") {
        HWND list = List();
        std::wstring line = L"top=" + std::to_wstring(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)) +
                            L" focus=" +
                            std::to_wstring(SendMessageW(list, LVM_GETNEXTITEM,
                                                         static_cast<WPARAM>(-1), LVNI_FOCUSED)) +
                            L" sel=";
        int first = -1;
        int last = -2;
        auto flush = [&] {
            if (first >= 0) {
                line += (line.back() == L'=' ? L"" : L",") + std::to_wstring(first) + L"-" +
                        std::to_wstring(last);
            }
        };
        int i = -1;
        while ((i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i),
                                                  LVNI_SELECTED))) >= 0) {
            if (i != last + 1) {
                flush();
                first = i;
            }
            last = i;
        }
        flush();
        Print(line);
    } else if (cmd == L"messagebox") {
        if (argc > 3) {
            g_box_title = arg(3);
        }
        Wait(num(2, 10000), [] { return FindMessageBox() != nullptr; });
        HWND box = FindMessageBox();
        Print(box ? MessageBoxText(box) : L"none");
        return box ? 0 : 1;
    } else if (cmd == L"answer") {
        if (argc > 3) {
            g_box_title = arg(3);
        }
        HWND box = FindMessageBox();
        if (!box) {
            Print(L"none");
            return 1;
        }
        HWND button = GetDlgItem(box, num(2, IDOK));
        PostMessageW(button, BM_CLICK, 0, 0);
        Print(L"ok");
    } else if (cmd == L"placement") {
        WINDOWPLACEMENT wp = {};
        wp.length = sizeof wp;
        GetWindowPlacement(MainWindow(), &wp);
        const RECT& r = wp.rcNormalPosition;
        Print(std::to_wstring(IsZoomed(MainWindow()) ? 3 : 1) + L"," + std::to_wstring(r.left) +
              L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) + L"," +
              std::to_wstring(r.bottom));
    } else if (cmd == L"post") {
        PostMessageW(MainWindow(), static_cast<UINT>(wcstoul(arg(2).c_str(), nullptr, 16)),
                     static_cast<WPARAM>(num(3, 0)), static_cast<LPARAM>(num(4, 0)));
        Print(L"ok");
    } else if (cmd == L"close") {
        PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
        Print(L"ok");
    } else if (cmd == L"wait-gone") {
        const int ok = Wait(num(2, 20000),
                            [] { return FindWindowW(L"Kavo_Main_Window", nullptr) == nullptr; });
        Print(ok ? L"gone" : L"still there");
        return ok ? 0 : 1;
    } else if (cmd == L"stall") {
        const auto end = Clock::now() + std::chrono::milliseconds(num(2, 1000));
        double worst = 0;
        while (Clock::now() < end) {
            const auto t0 = Clock::now();
            DWORD_PTR r = 0;
            SendMessageTimeoutW(MainWindow(), WM_NULL, 0, 0, SMTO_BLOCK, 10000, &r);
            worst = std::max(worst,
                             std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            Sleep(5);
        }
        Print(std::to_wstring(static_cast<int>(worst)));
    } else {
        Print(L"unknown command");
        return 2;
    }
    return 0;
}
