// Fuzz target of the popular anchors' answer and of the device token the
// client keeps, into a logged-in user. An empty or unreadable anchors' answer
// asks again later: every request fails at once on this machine, so nothing
// leaves the process. The token is kept and read back as it was given. The
// first byte picks the reader.
#include "OfflineUser.h"
#include "foundation/VMWebClientManager.h"
#include "web_api/VMOlderServiceClient.h"
#include "platform/MainLoop.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 16384)
        return 0;
    auto& core = VMWebClientManager::defaultWebClient();
    auto& older = VMOlderServiceClient::defaultClient();
    static const auto user = offlineWithUserLoggedIn("popular-anchors");
    (void)user;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 2) {
    case 0:
        older.OnPopularityAnchorList(text);
        break;
    default:
        core.saveDeviceToken(text);
        if (text.find('\0') == std::string::npos && core.getDeviceToken() != text)
            __builtin_trap();
        break;
    }
    platform::MainLoop::main().drain();
    return 0;
}
