/*
 * Works out where the database lives. A base folder comes from --dbdir, from the program folder of
 * a portable copy, or from the per-user default. An optional redirection is then read from the
 * base folder's kavo.ini under KavoHome, keyed by the program path. The helpers take their inputs
 * as arguments, while the overloads without them use this process's environment and program path.
 * SaveRedirection writes or removes that key.
 */
#include "process/program_home.h"

#include "base/case_map.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace kavo {

std::u16string ComputeDefaultFolder(const std::optional<std::u16string>& home_drive,
                                    const std::optional<std::u16string>& system_drive,
                                    const std::optional<std::u16string>& home_path) {
    // For example, HOMEDRIVE "c:" and HOMEPATH "\Users\a" give "C:\Users\a\.kavo\". With neither
    // drive variable set, the result starts with HOMEPATH, or is just "\.kavo\".
    std::u16string folder = home_drive ? *home_drive : system_drive.value_or(u"");
    if (!folder.empty()) {
        folder[0] = UpperUnit(folder[0]);
    }
    if (home_path) {
        folder += *home_path;
    }
    folder += u"\\.kavo\\";
    return folder;
}

std::u16string PerUserDefaultFolder() {
    // Computed once per process, so later changes to the environment are not seen.
    static const std::u16string folder =
        ComputeDefaultFolder(platform::GetEnv(u"HOMEDRIVE"), platform::GetEnv(u"SYSTEMDRIVE"),
                             platform::GetEnv(u"HOMEPATH"));
    return folder;
}

std::u16string ChooseBaseFolder(const std::u16string& dbdir,
                                const std::u16string& program_folder,
                                bool portable,
                                const std::u16string& per_user_folder) {
    if (!dbdir.empty()) {
        return dbdir;
    }
    return portable ? program_folder : per_user_folder;
}

std::u16string BaseFolder(const std::u16string& dbdir) {
    // Returning early skips reading the program path and checking for a portable copy when --dbdir
    // is given.
    if (!dbdir.empty()) {
        return dbdir;
    }
    const std::u16string program_folder = ProgramFolder();
    return ChooseBaseFolder(dbdir, program_folder, IsPortableCopy(program_folder),
                            PerUserDefaultFolder());
}

bool IsPortableCopy(const std::u16string& program_folder) {
    // An empty folder, or a directory named kavo.ini, does not make the copy portable.
    return !program_folder.empty() && platform::FileExists(program_folder + u"kavo.ini") &&
           !platform::IsDirectory(program_folder + u"kavo.ini");
}

bool IsPortableCopy() {
    return IsPortableCopy(ProgramFolder());
}

std::u16string RedirectionKey(std::u16string program_path) {
    // An "=" inside the key would end the key in the ini file's key=value lines.
    ReplaceAll(program_path, u'=', u'#');
    return program_path;
}

std::u16string SettleDatabaseFolder(const std::u16string& base_folder,
                                    const std::u16string& program_path) {
    std::u16string value = platform::ProfileReadString(base_folder + u"kavo.ini", u"KavoHome",
                                                       RedirectionKey(program_path), u"", 260);
    if (value.empty()) {
        return base_folder;
    }
    // For example, a stored value "d:\db" becomes "D:\db\".
    if (value.back() != u'\\') {
        value += u'\\';
    }
    value[0] = UpperUnit(value[0]);
    return value;
}

std::u16string SettleDatabaseFolder(const std::u16string& dbdir) {
    return SettleDatabaseFolder(BaseFolder(dbdir), platform::ProgramPath(260));
}

bool SaveRedirection(const std::u16string& base_folder,
                     const std::u16string& program_path,
                     const std::u16string& folder) {
    std::optional<std::u16string> value;
    // An empty folder leaves the optional empty, which asks for the key to be removed.
    if (!folder.empty()) {
        value = folder;
    }
    return platform::ProfileWriteString(base_folder + u"kavo.ini", u"KavoHome",
                                        RedirectionKey(program_path), value);
}

bool SaveRedirection(const std::u16string& dbdir, const std::u16string& folder) {
    return SaveRedirection(BaseFolder(dbdir), platform::ProgramPath(260), folder);
}

std::u16string ProgramFolder() {
    // For example, "C:\p\prog.exe" gives "C:\p\". A path with no backslash gives an empty folder,
    // which IsPortableCopy treats as not portable.
    const std::u16string path = platform::ProgramPath(259);
    const size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace kavo
