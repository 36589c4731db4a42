/*
 * Outside Windows, connecting to the build service always fails, with that reason set.
 */
#include "live/service_follow.h"

namespace kavo::live {

ServiceJournalSource::Connector ServicePipeConnector() {
    return [](std::u16string* error) -> std::unique_ptr<IMessageChannel> {
        *error = u"there is no build service on this system";
        return nullptr;
    };
}

}  // namespace kavo::live
