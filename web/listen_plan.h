// Where the web server listens. With no address and no password it serves this computer
// only (the loopback address): every file name of the machine, and the files themselves,
// would otherwise be open to the network. An address given without a password is served as
// asked, with a warning; with a password and no address, every address is served.
#pragma once

#include <string>
#include <string_view>

namespace kavo::web {

struct ListenPlan {
    std::u16string ip;                   // what to listen on ("" for every address)
    bool loopback_default = false;       // no address and no password: this computer only
    bool open_without_password = false;  // served beyond this computer with no password
};

ListenPlan PlanListening(std::u16string_view ip, std::u16string_view password);

// The address without the spaces and tabs around it.
std::u16string TrimAddress(std::u16string_view ip);

// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(std::u16string_view ip);

inline constexpr char16_t kLoopbackOnlyText[] =
    u"Serving this computer only (127.0.0.1). To serve other computers, give an address "
    u"(--ip) and a password (--password).";
// %s: the address.
inline constexpr char16_t kNoPasswordWarningText[] =
    u"Warning: %s is served without a password: the names of all files on this computer, "
    u"and the files themselves, are open to anyone who can reach it.";

}  // namespace kavo::web
