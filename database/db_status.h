// The result of loading the database files.
#pragma once

#include <string>
#include <utility>

namespace kavo {

struct DbStatus {
    enum class Code {
        kOk,       // loaded
        kMissing,  // kavo.frs or kavo.nrs missing or empty: an empty database, no message
        kDamaged,  // the files failed a check; the database is empty and must be rebuilt
        // A file is there but could not be read (locked, no access, a read error): the
        // store is empty and must not be saved, or the database would be lost.
        kUnreadable,
    };
    Code code = Code::kOk;
    // For kDamaged: which file and what was wrong ("kavo.nrs: key 17 out of order").
    std::u16string reason;

    bool Ok() const { return code == Code::kOk; }
    bool Damaged() const { return code == Code::kDamaged; }
    bool Unreadable() const { return code == Code::kUnreadable; }

    static DbStatus Damage(std::u16string why) { return {Code::kDamaged, std::move(why)}; }
};

// What the search side says when it finds the database damaged (%s: the reason).
inline constexpr char16_t kDamagedNotice[] =
    u"The database is damaged (%s); run \"kavo build\" to build it again.\n";

}  // namespace kavo
