// The shell integration's costs in this process, as the 32-bit program meets them (Windows
// only; run under Wine by bench/kavo-shellbench.sh):
//   menu FOLDER       the result list's context menu (the shell's menu with the program's
//                     entries) built for 1, 100 and 10,000 selected files of FOLDER
//   drag FOLDER N     the drag data of N files of FOLDER: made, its file drop list read, and
//                     its item id lists read the first time (made then)
//   thumbs FOLDER SIZE  the thumbnail loader's rows per second over every file of FOLDER:
//                     the list's queue and the shell's thumbnails at SIZE pixels, on a
//                     loader thread of its own as the list runs it
// The files are those of FOLDER and of its subfolders, in name order. Prints key=value lines (times
// are medians in milliseconds).
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gui/list/thumbnail_model.h"
#include "gui/list/thumbnail_source_win.h"
#include "gui/shell/drag_drop_win.h"
#include "gui/shell/shell_context_menu_win.h"
#include "gui/shell/shell_model.h"
#include "platform/wide_win.h"

namespace {

using namespace kavo;
using namespace kavo::gui;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Line(const std::string& key, double value) {
    std::printf("%s=%.3f\n", key.c_str(), value);
    std::fflush(stdout);
}

// The files of `folder` (ending with '\') and of its subfolders one level down, in name
// order.
std::vector<std::u16string> FilesOf(const std::u16string& folder, bool subfolders = true) {
    std::vector<std::u16string> files;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(win::W(folder + u"*"), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        return files;
    }
    do {
        const std::u16string name = win::U(fd.cFileName);
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            files.push_back(folder + name);
        } else if (subfolders && name != u"." && name != u"..") {
            for (std::u16string& f : FilesOf(folder + name + u"\\", false)) {
                files.push_back(std::move(f));
            }
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(files.begin(), files.end());
    return files;
}

int Menu(const std::vector<std::u16string>& files) {
    for (const size_t n : {size_t{1}, size_t{100}, size_t{10000}}) {
        if (files.size() < n) {
            std::fprintf(stderr, "only %zu files\n", files.size());
            return 1;
        }
        const std::vector<std::u16string> paths(files.begin(),
                                                files.begin() + static_cast<ptrdiff_t>(n));
        ShellMenuFacts facts;
        facts.items = n;
        facts.record_known = n == 1;
        facts.hidden = true;
        std::vector<double> times;
        std::vector<double> parse_times;
        int items = 0;
        const int runs = n >= 10000 ? 1 : n >= 100 ? 3 : 9;
        for (int i = 0; i < runs; ++i) {
            // The part of the build that turns the paths into the shell's item id lists.
            const auto p0 = Clock::now();
            for (const std::u16string& path : paths) {
                PIDLIST_ABSOLUTE pidl = nullptr;
                SFGAOF attributes = 0;
                if (SUCCEEDED(SHParseDisplayName(win::W(path), nullptr, &pidl, 0, &attributes))) {
                    CoTaskMemFree(pidl);
                }
            }
            parse_times.push_back(Ms(p0, Clock::now()));
            const auto t0 = Clock::now();
            ShellContextMenu menu(nullptr, paths);
            if (!menu.Build(facts, /*extended_verbs=*/false)) {
                std::fprintf(stderr, "no menu for %zu files\n", n);
                return 1;
            }
            times.push_back(Ms(t0, Clock::now()));
            items = GetMenuItemCount(menu.Menu());
        }
        const std::string tag = "[" + std::to_string(n) + "]";
        Line("menu_build_ms" + tag, Median(times));
        Line("menu_paths_parse_ms" + tag, Median(parse_times));
        Line("menu_items" + tag, items);
    }
    return 0;
}

// Milliseconds for `data` to give `format` as a drop target asks for it; its size in bytes.
double TimedGetData(IDataObject* data, CLIPFORMAT format, size_t* bytes) {
    const auto t0 = Clock::now();
    FORMATETC fmt = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    *bytes = 0;
    if (SUCCEEDED(data->GetData(&fmt, &medium))) {
        *bytes = GlobalSize(medium.hGlobal);
        ReleaseStgMedium(&medium);
    }
    return Ms(t0, Clock::now());
}

int Drag(const std::vector<std::u16string>& files, size_t n) {
    if (files.size() < n) {
        std::fprintf(stderr, "only %zu files\n", files.size());
        return 1;
    }
    const std::vector<std::u16string> paths(files.begin(),
                                            files.begin() + static_cast<ptrdiff_t>(n));
    const auto ids = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"Shell IDList Array"));
    std::vector<double> make;
    std::vector<double> drop_read;
    size_t drop_bytes = 0;
    double id_ms = 0;
    size_t id_bytes = 0;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        IDataObject* data = MakeDragData(paths);
        make.push_back(Ms(t0, Clock::now()));
        if (!data) {
            std::fprintf(stderr, "no drag data\n");
            return 1;
        }
        // What every drop target asks for: the file drop list.
        drop_read.push_back(TimedGetData(data, CF_HDROP, &drop_bytes));
        // What the shell's targets ask for as well (made when first asked; once, it is slow).
        if (i == 0) {
            id_ms = TimedGetData(data, ids, &id_bytes);
        }
        data->Release();
    }
    const std::string tag = "[" + std::to_string(n) + "]";
    Line("drag_data_make_ms" + tag, Median(make));
    Line("drag_drop_list_read_ms" + tag, Median(drop_read));
    Line("drag_drop_list_bytes" + tag, static_cast<double>(drop_bytes));
    Line("drag_id_lists_first_read_ms" + tag, id_ms);
    Line("drag_id_lists_bytes" + tag, static_cast<double>(id_bytes));
    return 0;
}

// The loader as the list runs it: the list's thread wants every row (newest first, as rows
// are drawn), a loader thread with COM makes them, the list takes what is made.
int Thumbs(const std::vector<std::u16string>& files, int size) {
    ThumbnailQueue queue(files.size() + 1);
    size_t pictures = 0;
    size_t made = 0;
    const auto t0 = Clock::now();
    std::thread loader([&queue, size, &pictures] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        while (const std::optional<ThumbnailTask> task = queue.Next()) {
            ThumbnailPixels pixels = ShellThumbnailPixels(task->path, size);
            pictures += pixels.Empty() ? 0 : 1;
            queue.Made(*task, std::move(pixels));
        }
        CoUninitialize();
    });
    for (size_t i = 0; i < files.size(); ++i) {
        queue.Want(static_cast<int32_t>(i), files[i]);
    }
    while (made < files.size()) {
        made += queue.TakeMade().size();
        if (Ms(t0, Clock::now()) > 600000) {
            break;
        }
        Sleep(1);
    }
    const double ms = Ms(t0, Clock::now());
    queue.Close();
    loader.join();
    Line("thumb_rows", static_cast<double>(made));
    Line("thumb_rows_with_picture", static_cast<double>(pictures));
    Line("thumb_size", size);
    Line("thumb_total_ms", ms);
    Line("thumb_rows_per_s", ms > 0 ? made * 1000.0 / ms : 0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kavo-shellbench menu|drag|thumbs FOLDER [N|SIZE]\n");
        return 2;
    }
    OleInitialize(nullptr);
    const std::wstring mode = argv[1];
    std::u16string folder = win::U(argv[2]);
    if (!folder.empty() && folder.back() != u'\\') {
        folder += u'\\';
    }
    const std::vector<std::u16string> files = FilesOf(folder);
    int rc = 2;
    if (mode == L"menu") {
        rc = Menu(files);
    } else if (mode == L"drag") {
        rc = Drag(files, argc > 3 ? static_cast<size_t>(_wtoi(argv[3])) : 100000);
    } else if (mode == L"thumbs") {
        rc = Thumbs(files, argc > 3 ? _wtoi(argv[3]) : 48);
    }
    OleUninitialize();
    return rc;
}
