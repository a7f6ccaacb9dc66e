// The web core's handling of reply bytes from outside: block replies read as
// UTF-8 or GB18030, the carrier reply, the city-list switch file and the
// downloaded word list, and the request layer's reply checks with null
// removal and the user read from it, the list replies' names and the emoji test on any text; and the
// older services' answers: the list service's XML lists and room address, the
// pay checks' XML and the space replies of the other-services client, the
// anchor index's JSON and the version service's key=value lines; and any
// reply read with the depth limit and dumped as the debug log does. The first
// byte's low four bits pick the reader (the value past the last reader wraps
// round), its high bits the variant within it.
#include "RoomKernel/CCheckIllegalWord.h"
#include "foundation/VMWebClientManager.h"
#include "web_api/NSObjectHTTP.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ReplyReading.h"
#include "platform/Log.h"
#include "foundation/VMFormRequest.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomItem.h"
#include "model/VMUserItem.h"
#include "platform/MainLoop.h"
#include "platform/Utf16.h"
#include "web_api/VMOlderServiceClient.h"
#include "web_api/VMOtherWebClientManager.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Answers that lead to no further request, so nothing leaves the process.
constexpr const char* kListAnswers[] = {"&peak=11", "&get_node_users=11", "&search_id=5", "&search_name=a",
                                        "&room_id=5", "&guess=5", "&top=10"};
constexpr const char* kOtherAnswers[] = {"/chat/paychecks_v_3_xml.php?hall=5&user=7",
                                         "/chat/paychecks_v_3_xml.php?hid=5&uid=7&recive=1",
                                         "/ios/list/get_LoginTimes_list.php?type=day",
                                         "/app/hongbao_mobile/interface/paihang_list.php?type=rich",
                                         "/m/Controller/space/dynamics.php",
                                         "/m/Controller/photo/comments.php",
                                         "/m/Controller/space/messages.php",
                                         "/eggmobile/egg_check.php"};
constexpr const char* kAnchorAnswers[] = {"get_anchors_info.fcgi", "search_anchors.fcgi",
                                          "check_anchor_state.fcgi", "op_anchor_bookmarker.fcgi"};

void loggedInWithARoom()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    auto user = std::make_shared<VMCurrentUserItem>();
    user->ID = 1001;
    user->setUpCurrentRoomItemWithRoomItem(VMRoomItem(5, "room"));
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    auto& older = VMOlderServiceClient::defaultClient();
    constexpr uint8_t kReaders = 15;
    switch ((pick & 0x0f) % kReaders) {
    case 0:
        (void)VMWebClientManager::replyText(bytes, false);
        break;
    case 1:
        (void)VMWebClientManager::replyText(bytes, true);
        break;
    case 2:
        if (auto type = VMWebClientManager::carrierNumberFromReply(bytes)) {
            if (*type < 0 || *type > 9)
                __builtin_trap();
        }
        break;
    case 3: {
        platform::HttpResponse response;
        response.status = 200 + (pick >> 4);
        response.body.assign(bytes.begin(), bytes.end());
        (void)VMWebClientManager::limitCityText(response);
        break;
    }
    case 4: {
        std::vector<std::string> words;
        (void)CCheckIllegalWord::ParseWordFile(data + 1, size - 1, words);
        break;
    }
    case 5: {
        platform::HttpResponse response;
        response.status = 200;
        response.headers.emplace_back("Content-Type", (pick & 0x80) ? "text/html" : "application/json");
        response.body.assign(bytes.begin(), bytes.end());
        auto checked = NSObjectHTTP::checkReply(response);
        if (checked.value) {
            NSObjectHTTP::removeNullIdWithId(*checked.value);
            // No null may be left behind for a caller to read.
            std::vector<const nlohmann::json*> pending{&*checked.value};
            bool holdsNull = false;
            while (!pending.empty() && !holdsNull) {
                const auto* value = pending.back();
                pending.pop_back();
                if (!value->is_structured())
                    continue;
                for (const auto& child : *value) {
                    holdsNull = holdsNull || child.is_null();
                    pending.push_back(&child);
                }
            }
            if (holdsNull)
                __builtin_trap();
            // A user read from a reply of any shape: members of the wrong type
            // are read as absent or converted, never trusted.
            VMUserItem user;
            const auto& value = *checked.value;
            const auto data = value.is_object() ? value.find("data") : value.end();
            NSObjectXX::readUser(user, data != value.end() ? *data : value, (pick & 0x40) != 0);
        }
        break;
    }
    case 6: {
        // A list entry's name: whatever the escapes, the answer is UTF-8.
        const std::string name = NSObjectXX::URLDecodedString(std::string(bytes));
        if (!platform::utf16::isValidUtf8(name))
            __builtin_trap();
        break;
    }
    case 7:
        (void)NSObjectXX::stringContainsEmoji(std::string(bytes));
        break;
    case 8:
    case 9: {
        // The list service's XML answers, into the logged-in user and his room.
        loggedInWithARoom();
        const char* selector = kListAnswers[(pick >> 4) % std::size(kListAnswers)];
        older.getNewTLSInfoResulta(older.listServiceURL(selector), std::vector<uint8_t>(bytes.begin(), bytes.end()));
        platform::MainLoop::main().drain();
        break;
    }
    case 10:
    case 11: {
        // The other-services client's replies: pay-check XML, rankings, space pages.
        const std::string name = std::string("http://127.0.0.1:9") + kOtherAnswers[(pick >> 4) % std::size(kOtherAnswers)];
        auto request = std::make_shared<VMFormRequest>(name, name);
        request->responseData.assign(bytes.begin(), bytes.end());
        platform::Notification notif;
        notif.name = name;
        notif.object = request;
        VMOtherWebClientManager::defaultWebClient().receiveData(notif);
        break;
    }
    case 12: {
        loggedInWithARoom();
        const std::string text(bytes);
        if (pick & 0x10)
            older.OnHotUserTheme(text);
        else
            older.OnHotUserUrlInfoResulta(kAnchorAnswers[(pick >> 5) % std::size(kAnchorAnswers)], text);
        break;
    }
    case 13:
        older.OnVersionUpdate(std::string(bytes));
        break;
    case 14: {
        // Any reply read as the request layer reads it, then dumped as the
        // debug log does: nothing deeper than the limit is ever built.
        static const bool quiet = [] {
            platform::Log::setSink([](platform::LogLevel, const std::string&) {});
            platform::Log::setMinLevel(platform::LogLevel::Debug);
            return true;
        }();
        (void)quiet;
        const auto reply = NSObjectHTTP::parseReply(bytes);
        if (reply.is_discarded())
            break;
        std::vector<std::pair<const nlohmann::json*, int>> pending{{&reply, 1}};
        while (!pending.empty()) {
            auto [value, depth] = pending.back();
            pending.pop_back();
            if (value->is_structured() && depth > NSObjectHTTP::kMaxReplyDepth)
                __builtin_trap();
            if (value->is_structured())
                for (const auto& child : *value)
                    pending.push_back({&child, depth + 1});
        }
        ReplyReading::debugDump("reply", reply);
        break;
    }
    }
    return 0;
}
