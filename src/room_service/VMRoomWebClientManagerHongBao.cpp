// Red packets and lucky cards: the status query after a room login, the grab
// and the draw, as form posts through the older core's block requests. Every
// field travels form-escaped; the answer reaches the delegate on a later pass
// of the main loop, a failed request as (nil, nil), never as a success.
#include "room_service/VMRoomWebClientManager.h"
#include "web_api/ReplyReading.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQExtension.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "platform/MainLoop.h"

namespace {

std::string redPacketHost()
{
    return VMRoomWebClientManager::serviceHost("VMHongBaoHost", "https://hongbao.velmora.com/");
}

// The password as the service reads it: sealed and escaped, then escaped
// once more (the service undoes both).
std::string sealedPassword()
{
    return VMStringCategory::encodeURL(VMUitily::defaultUitily().getCurrentPassRSApass().value_or(""));
}

std::string decimal(int64_t value)
{
    return std::to_string(value);
}

void post(const char* path, platform::HttpFields fields,
    void (VMRoomWebClientDelegate::*succeed)(const nlohmann::json&),
    void (VMRoomWebClientDelegate::*failed)(const nlohmann::json&, const nlohmann::json&))
{
    std::string url = redPacketHost();
    url += path[0] == '/' ? path + 1 : path;
    VMWebClientManager::defaultWebClient().APIBlockHander(url, std::move(fields),
        platform::UserSession::bound([succeed, failed](std::optional<std::string> text) {
            const nlohmann::json reply = ReplyReading::parsed(text);
            nlohmann::json code = WQExtension::objectForKey(reply, "code");
            nlohmann::json result = WQExtension::objectForKey(reply, "result");
            const bool ok = VMNSNULLCategory::longLongValue(code) == 1;
            // Once more through the main loop, as the screens expect.
            platform::MainLoop::main().post(platform::UserSession::bound([ok, code, result, succeed, failed] {
                auto delegate = VMRoomWebClientDelegate::roomClientDelegate();
                if (!delegate)
                    return;
                if (ok)
                    ((*delegate).*succeed)(result);
                else
                    ((*delegate).*failed)(code, result);
            }));
        }));
}

} // namespace

void VMRoomWebClientManager::examineHongBao()
{
    auto me = model::loggedInUser();
    post("/app/hongbao_mobile/interface/status.php",
        {{"user_id", decimal(me ? me->ID : 0)}, {"pwd", sealedPassword()}, {"source", "12"}},
        &VMRoomWebClientDelegate::OnExamineHongBaoSucceed, &VMRoomWebClientDelegate::OnExamineHongBaoErrorCode);
}

void VMRoomWebClientManager::getHongBaoWithBoon_id(const std::string& boonId)
{
    auto me = model::loggedInUser();
    auto room = me ? me->currentRoomItem() : nullptr;
    post("/app/hongbao_mobile/interface/contendHongbaoZdCell.php",
        {{"boon_id", boonId}, {"hall_id", decimal(room ? room->ID : 0)}, {"user_id", decimal(me ? me->ID : 0)},
            {"pwd", sealedPassword()}, {"source", "19"}},
        &VMRoomWebClientDelegate::OnGetHongBaoSucceed, &VMRoomWebClientDelegate::OnGetHongBaoErrorCode);
}

void VMRoomWebClientManager::getXingYunKaWithBoon_id(const std::string& boonId, const std::string& segId)
{
    auto me = model::loggedInUser();
    auto room = me ? me->currentRoomItem() : nullptr;
    post("/app/hongbao_mobile/interface/lottery.php",
        {{"boon_id", boonId}, {"seg_id", segId}, {"hall_id", decimal(room ? room->ID : 0)},
            {"user_id", decimal(me ? me->ID : 0)}, {"pwd", sealedPassword()}, {"source", "19"}},
        &VMRoomWebClientDelegate::OnGetXingYunKaSucceed, &VMRoomWebClientDelegate::OnGetXingYunKaErrorCode);
}
