/*
 * Turns the given address and password into a listening plan, trimming the address and judging
 * loopback by prefix or exact name.
 */
#include "web/listen_plan.h"

#include "base/case_map.h"

namespace kavo::web {

std::u16string TrimAddress(std::u16string_view ip) {
    const size_t b = ip.find_first_not_of(u" \t");
    // An address of only spaces or tabs trims to empty, so it counts as no address.
    if (b == std::u16string_view::npos) {
        return {};
    }
    const size_t e = ip.find_last_not_of(u" \t");
    return std::u16string(ip.substr(b, e - b + 1));
}

bool IsLoopbackAddress(std::u16string_view ip) {
    const std::u16string address = TrimAddress(ip);
    // rfind from 0 only tests the prefix, so "127.anything" also passes.
    return address.rfind(u"127.", 0) == 0 || address == u"::1" || address == u"[::1]" ||
           EqualsIgnoreCase(address, u"localhost");
}

ListenPlan PlanListening(std::u16string_view ip, std::u16string_view password) {
    ListenPlan plan;
    plan.ip = TrimAddress(ip);
    if (plan.ip.empty() && password.empty()) {
        plan.ip = u"127.0.0.1";
        plan.loopback_default = true;
        return plan;
    }
    // "localhost" without a password is served but not flagged; an empty address with a password
    // stays empty.
    plan.open_without_password = password.empty() && !IsLoopbackAddress(plan.ip);
    return plan;
}

}  // namespace kavo::web
