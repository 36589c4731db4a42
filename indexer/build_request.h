// What a client asks the build service for, and how the service answers.
//
// Request (one pipe message, UTF-16 little-endian, at most 1,024 bytes, ending in one zero
// unit and holding no other):
//   "kavo-build-request\n" "version=1\n" "drive=D\n" (or "drive=*" for all drives)
//   "remote=0\n" (or 1) "dbdir=C:\Users\ann\.kavo\"
// Parameters only, never a command line: the service writes the command line itself.
//
// Reply: messages whose first byte says what they are:
//   'O' + bytes         a piece of the build's output (ANSI code page text, as written)
//   'E' + decimal text  the build ended with this exit code; the last message
//   'R' + UTF-8 text    the request was refused, with the reason; the last message
// A zero-byte message, or the pipe ending before an 'E' or 'R' message, is a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

constexpr uint32_t kBuildProtocolVersion = 1;
constexpr size_t kMaxRequestBytes = 1024;
// Pieces of output are relayed in at most this many bytes (plus the kind byte).
constexpr size_t kReplyPieceBytes = 512;

struct BuildRequest {
    char16_t drive = 0;  // an upper-case letter, 0 for all selected drives
    bool remote_drives = false;
    std::u16string database_folder;  // absolute, "X:\...\", ends with a backslash
    uint32_t version = kBuildProtocolVersion;
};

struct RequestParse {
    std::optional<BuildRequest> request;
    std::u16string error;  // why it was refused, for the refusal reply
};

// The request's bytes. nullopt when they would not fit or the folder text is not one that
// ParseBuildRequest accepts.
std::optional<std::string> EncodeBuildRequest(const BuildRequest& r);

// Reads a request; anything malformed is refused with its reason.
RequestParse ParseBuildRequest(std::string_view bytes);

// Why a database folder text is not acceptable in a request, or "" when it is: it must be
// absolute on a drive ("X:\"), end with a backslash, have no empty, "." or ".." component,
// and hold no control character, no quote and none of : * ? < > | past the drive.
std::u16string CheckDatabaseFolderText(std::u16string_view folder);

// The arguments of the build that the service runs for `r` (after the program path):
// build --dbfolder FOLDER --delegate [D] [--remoteDrives].
std::vector<std::u16string> ServiceBuildArguments(const BuildRequest& r);

enum class ReplyKind { kOutput, kExit, kRefused, kMalformed };

struct ReplyMessage {
    ReplyKind kind = ReplyKind::kMalformed;
    std::string output;      // kOutput: the bytes
    uint32_t exit_code = 0;  // kExit
    std::u16string refusal;  // kRefused
};

std::string EncodeOutputReply(std::string_view bytes);
std::string EncodeExitReply(uint32_t exit_code);
std::string EncodeRefusalReply(std::u16string_view reason);
ReplyMessage ParseReply(std::string_view message);

}  // namespace kavo
