// kavo find WORDS...: the same parse and walk as the search engine, without the engine,
// printing full paths to standard output.

#include <chrono>

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"
#include "database/db_status.h"
#include "platform/logical_drives.h"
#include "platform/system.h"
#include "process/process.h"
#include "search/digest_info.h"
#include "search/find_command.h"
#include "search/find_result.h"
#include "search/named_searches.h"

namespace kavo {

// Arguments from index 2 on are joined with spaces, and any argument that holds a space is quoted.
// A leading -f becomes a trailing /f. For example, "-f", "a b", "c" gives "\"a b\" c /f".
std::u16string JoinFindArguments(const Args& args) {
    std::u16string query;
    // A leading -f asks for files only, as the usage text says.
    const bool files_only = args.size() > 2 && args[2] == u"-f";
    const size_t first = files_only ? 3 : 2;
    for (size_t i = first; i < args.size(); ++i) {
        if (i > first) {
            query += u' ';
        }
        if (args[i].find(u' ') != std::u16string::npos) {
            query += u'"' + args[i] + u'"';
        } else {
            query += args[i];
        }
    }
    if (files_only) {
        query += query.empty() ? u"/f" : u" /f";
    }
    return query;
}

int32_t FindAndPrint(const LoadedDatabase& db,
                     const std::u16string& query,
                     const MatchContext& ctx,
                     const std::function<void(const std::u16string&)>& print,
                     const std::function<bool()>& interrupted) {
    const ParsedQuery q = ParseQuery(query);
    int32_t folder = -1;
    int32_t root = -1;
    // Only a folder with a drive letter is looked up as a database path, in lowercase; root is the
    // drive root that contains it.
    if (q.folder.size() >= 2 && q.folder[1] == u':') {
        folder = db.RecordOfPath(Lower(q.folder));
        if (folder >= 0) {
            root = db.RootOfRecord(folder);
        }
    }
    CandidateFilter filter;
    filter.db = &db;
    filter.apply_hidden = false;
    // If a folder has a backslash but is not in the database, results are matched by a fragment of
    // their own path. If it is found, results are kept only when inside it. In any other case no
    // folder filter is set.
    if (folder < 0 && !q.folder.empty() && q.folder.find(u'\\') != std::u16string::npos) {
        filter.mode = CandidateFilter::Folder::kOwnPathHas;
        filter.fragment = FolderFragment(q.folder);
    } else if (folder >= 0) {
        filter.mode = CandidateFilter::Folder::kInsideFolder;
        filter.folder = folder;
        filter.is_drive_root = folder == root;
        filter.drive = db.DriveIndex(root);
    }
    FindResultPtr walker = ChooseFindResult(q, ctx);
    int32_t printed = 0;
    int64_t candidates = 0;
    for (;;) {
        // Interruption is checked only before the 10th, 20th, ... candidate, which keeps the
        // callback off most iterations.
        if (candidates % 10 == 9 && interrupted()) {
            break;
        }
        if (!walker->Next()) {
            break;
        }
        ++candidates;
        const int32_t r = walker->Current();
        if (filter.Keep(r)) {
            // One line per path whatever the name holds: control characters as their pictures.
            print(ControlPictures(db.PathOfRecord(r, true)));
            ++printed;
        }
    }
    walker->Release();
    return printed;
}

void RunFind(const Args& args) {
    const std::u16string query = JoinFindArguments(args);
    const std::u16string settings = Process().settings_path;
    // Named searches are prepared only when the query may refer to one with "@".
    if (query.find(u'@') != std::u16string::npos) {
        EnsureNamedSearches(settings);
    }
    DbStatus status;
    std::unique_ptr<LoadedDatabase> db = LoadedDatabase::Load(Process().database_folder, &status);
    // A damaged database is still searched after the notice.
    if (status.code == DbStatus::Code::kDamaged) {
        // Said on the console only, so that a pipe gets nothing but paths.
        platform::ConsoleWriteDirect(Format(kDamagedNotice, status.reason));
    }
    MatchContext ctx;
    ctx.db = db.get();
    ctx.named_search = [settings](const std::u16string& name) {
        return FindNamedSearchIn(settings, name);
    };
    ctx.logical_drives = [] { return platform::LogicalDrivesMask(); };
    // The digests are read only for a query that asks about them.
    DigestInformation digests;
    if (QueryAsksForDigests(query)) {
        digests.Load(db->Keys(), Process().database_folder + kHashFileName);
        ctx.digest = &digests;
    }
    const auto start = std::chrono::steady_clock::now();
    const int32_t found = FindAndPrint(
        *db, query, ctx,
        [](const std::u16string& path) {
            // Each path is flushed so that a program reading the pipe gets it at once.
            platform::StdoutWrite(path + u"\n");
            platform::StdoutFlush();
        },
        [] { return Process().interrupted.load(); });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // The count and the time go to the console, so that standard output holds only paths.
    platform::ConsoleWriteDirect(
        Format(u"\nFound %d items (%d ms)\n", found, static_cast<int64_t>(ms)) + u"\n");
    db.reset();
}

}  // namespace kavo
