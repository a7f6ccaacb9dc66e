// Fuzz target of the older services' replies the web core reads by handler:
// the recommended apps' XML, the recommended rooms, the activities, a room's
// key=value information and the answer to saving or dropping an anchor, into
// a logged-in user in a room. None of these answers leads to a further
// request, so nothing leaves the process. The first byte picks the reader.
#include "OfflineUser.h"
#include "foundation/VMWebClientManager.h"
#include "web_api/VMOlderServiceClient.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRecommentAppListParseItem.h"
#include "model/VMRoomItem.h"
#include "platform/MainLoop.h"


#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    auto& older = VMOlderServiceClient::defaultClient();
    static const bool loggedIn = [] {
        offlineWithUserLoggedIn("older-replies")->setUpCurrentRoomItemWithRoomItem(VMRoomItem(5, "room"));
        return true;
    }();
    (void)loggedIn;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: {
        VMRecommentAppListParseItem parser(text);
        parser.parse();
        if (parser.appList && parser.appList->size() > text.size())
            __builtin_trap();
        older.OnRecommentAppList(text);
        break;
    }
    case 1:
        older.RecommentRoomList(text);
        break;
    case 2:
        older.ActivityList(text);
        break;
    case 3:
        older.OnGetRoomInfo(text);
        break;
    default:
        older.onSaveDelAnchorsResults(text);
        break;
    }
    platform::MainLoop::main().drain();
    return 0;
}
