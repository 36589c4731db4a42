#include <gtest/gtest.h>

#include "base/text.h"
#include "web/listen_plan.h"

namespace kavo::web {
namespace {

// No address and no password: this computer only. Anything else is served as asked; an
// address beyond this computer without a password is warned about.
TEST(ListenPlan, PrivateUnlessAskedOtherwise) {
    struct Case {
        const char16_t* ip;
        const char16_t* password;
        const char16_t* listen;
        bool loopback_default;
        bool warned;
    } cases[] = {
        {u"", u"", u"127.0.0.1", true, false},
        {u"  ", u"", u"127.0.0.1", true, false},
        {u"", u"pw", u"", false, false},
        {u"0.0.0.0", u"", u"0.0.0.0", false, true},
        {u" 192.168.1.5 ", u"", u"192.168.1.5", false, true},
        {u"192.168.1.5", u"pw", u"192.168.1.5", false, false},
        {u"127.0.0.2", u"", u"127.0.0.2", false, false},
        {u"::1", u"", u"::1", false, false},
        {u"LocalHost", u"", u"LocalHost", false, false},
    };
    for (const Case& c : cases) {
        const ListenPlan p = PlanListening(c.ip, c.password);
        EXPECT_EQ(p.ip, c.listen) << Utf16ToUtf8(c.ip);
        EXPECT_EQ(p.loopback_default, c.loopback_default) << Utf16ToUtf8(c.ip);
        EXPECT_EQ(p.open_without_password, c.warned) << Utf16ToUtf8(c.ip);
    }
}

}  // namespace
}  // namespace kavo::web
