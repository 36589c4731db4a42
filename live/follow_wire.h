// What a window sends the build service to have a drive's change journal followed for it,
// and how the service answers: the window's process may not open the volume, the service
// may, so the service reads the journal and streams the change records it finds.
//
// Request (one pipe message, UTF-16 little-endian, at most 1,024 bytes, ending in one zero
// unit and holding no other):
//   "kavo-follow-request\n" "version=1\n" "drive=D\n"
//   "journal=<journal id, decimal>\n" "usn=<next USN, decimal; -1: from the journal's start>\n"
//   "hidden=0\n" (or 1) "byname=0\n" (or 1) "names=<ExcludeNames>"
// The journal id and position are the ones stored with the client's database for the
// drive; the three options are the build's ignore options, which the service applies to the
// items it reports as a build would.
//
// Reply: messages whose first byte says what they are:
//   'A'                       the volume is open and its journal is followed
//   'C' + change batch        change records, in the order they happened (below)
//   'L' + kind byte + UTF-8   the journal cannot be followed (any more): the SourceLoss kind
//                             (0 not started, 1 overflow, 2 journal gone, 3 volume gone) and
//                             its detail; the last message
//   'R' + UTF-8 text          the request was refused, with the reason; the last message
//
// A change batch, little-endian: u8 format version (1), u32 record count, then per record:
//   u8 kind (ChangeKind), u8 flags (1 folder, 2 parent named by path),
//   u64 key, then u64 parent key or the parent's path (string),
//   name (string), old name (string), u32 time, i32 size;
// a string is a u16 count of UTF-16 units followed by the units. Nothing may follow the
// last record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/change_record.h"
#include "live/live_index.h"
#include "scan/ignore_rules.h"
#include "scan/ntfs_scan.h"

namespace kavo::live {

constexpr uint32_t kFollowProtocolVersion = 1;
constexpr uint8_t kChangeBatchFormat = 1;
constexpr size_t kMaxFollowRequestBytes = 1024;
// A batch is sent in messages of at most this many records.
constexpr size_t kMaxRecordsPerMessage = 1024;
// No reply message is longer (a message of 1,024 records of the longest names fits).
constexpr size_t kMaxFollowReplyBytes = 8u << 20;

struct FollowRequest {
    char16_t drive = 0;  // an upper-case letter
    JournalState start;
    scan::IgnoreOptions ignore;
    uint32_t version = kFollowProtocolVersion;
};

struct FollowRequestParse {
    std::optional<FollowRequest> request;
    std::u16string error;  // why it was refused, for the refusal reply
};

// The request's bytes; nullopt when the drive is not a letter or the request would be
// longer than 1,024 bytes (a long ExcludeNames list).
std::optional<std::string> EncodeFollowRequest(const FollowRequest& r);
// Whether `bytes` begin as a follow request does (other messages are build requests).
bool IsFollowRequest(std::string_view bytes);
// Reads a request; anything malformed is refused with its reason.
FollowRequestParse ParseFollowRequest(std::string_view bytes);

enum class FollowReplyKind { kFollowing, kChanges, kLost, kRefused, kMalformed };

struct FollowReply {
    FollowReplyKind kind = FollowReplyKind::kMalformed;
    std::vector<ChangeRecord> changes;          // kChanges
    SourceLoss loss = SourceLoss::kNotStarted;  // kLost
    std::u16string text;                        // kLost: the detail; kRefused: the reason
};

std::string EncodeFollowingReply();
// The messages of one batch: one for each kMaxRecordsPerMessage records.
std::vector<std::string> EncodeChangeReplies(std::span<const ChangeRecord> changes);
std::string EncodeLossReply(SourceLoss why, std::u16string_view detail);
std::string EncodeFollowRefusal(std::u16string_view reason);
FollowReply ParseFollowReply(std::string_view message);

}  // namespace kavo::live
