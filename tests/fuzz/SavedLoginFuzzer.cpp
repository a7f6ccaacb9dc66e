// The saved login as it comes back from disk at launch: the bytes of
// "userInfo.xx" read as a property list, the user read out of it, and the
// reply written back as the next login would write it. Bytes that are no
// property list are read as a login reply (JSON with nulls removed) instead.
#include "model/VMCurrentUserItem.h"
#include "platform/PropertyList.h"
#include "web_api/NSObjectXX.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto saved = platform::PropertyList::parse(bytes);
    if (!saved) {
        auto reply = nlohmann::json::parse(bytes, nullptr, false);
        if (reply.is_discarded())
            return 0;
        NSObjectHTTP::removeNullIdWithId(reply);
        saved = std::move(reply);
    }
    VMCurrentUserItem user;
    const bool restored = NSObjectXX::readLoginInfo(user, *saved);
    // Only a file naming a user restores one.
    if (!restored && (user.ID != 0 || !user.zorpToken.empty()))
        __builtin_trap();
    (void)platform::PropertyList::serialize(*saved);
    return 0;
}
