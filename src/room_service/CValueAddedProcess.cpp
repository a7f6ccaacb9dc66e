/*
 * Converts the kernel's gift, award, balance and level notices and forwards them to the room
 * client, looked up anew in each callback that uses it; a notice that finds no client is dropped,
 * not queued. C strings go through the sinktext helpers first, and the choice between display,
 * server and html differs by callback. The award callbacks build JSON lists and finish with one
 * list call, after the calls for single awards where there are any. Only OnAwardPropNotifyJson
 * also changes the logged-in user's balance.
 */
#include "room_service/CValueAddedProcess.h"

#include "RoomKernel/records/JsonNotifyRecords.h"
#include "RoomKernel/records/ValueAddedRecords.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Log.h"
#include "room_service/SinkText.h"
#include "room_service/VMRoomWebClientManager.h"

#include <charconv>

namespace {

} // namespace

void CValueAddedProcess::OnSendGiftResult(uint8_t abyResult, int64_t ai64Value, int32_t aiValue, const char* apText,
    int32_t aiValue2)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnSendGiftResult(abyResult, ai64Value, aiValue, sinktext::display(apText), aiValue2);
}

void CValueAddedProcess::OnGiftNotify(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId,
    const char* apGiftName, int32_t aiUseCount, int32_t aiPackMark, int32_t, int32_t, int32_t)
{
    (void)apGiftName;
    // This shorter form is only logged. Gift notices reach the client through OnGiftNotifyEx and
    // OnOffLineGiftNotify.
    VLOG_DEBUG("OnGiftNotify %lld -> %lld gift %d x%d mark %d", static_cast<long long>(ai64FromUserId),
        static_cast<long long>(ai64ToUserId), aiGiftId, aiUseCount, aiPackMark);
}

void CValueAddedProcess::OnGiftNotifyEx(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId,
    const char* apGiftName, int32_t aiUseCount, int32_t aiPackMark, int32_t aiPackBeginNumber, int32_t aiPackUseNumber,
    int32_t aiReceiverCount, const char* apText1, const char* apText2, uint8_t abySecret, const char* apGreetings)
{
    (void)apText1;
    (void)apText2;
    VLOG_DEBUG("gift greetings: %s", apGreetings ? apGreetings : "");
    // Both name arguments are nullopt because this form passes no names on, only the ids. The
    // count after the pack's begin number is computed: 10 used, 4 from the pack and 2 receivers
    // give 10 - 4 + 2 = 8.
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnGiftNotifyWithFromId(ai64FromUserId, std::nullopt, ai64ToUserId, std::nullopt, aiGiftId,
            sinktext::display(apGiftName), aiUseCount, aiPackBeginNumber,
            aiUseCount - aiPackUseNumber + aiReceiverCount, aiPackMark, false, abySecret != 0);
}

void CValueAddedProcess::OnOffLineGiftNotify(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId,
    const char* apGiftName, int32_t aiUseCount, int32_t aiPackMark, int32_t aiPackBeginNumber, int32_t aiPackUseNumber,
    int32_t aiReceiverCount, const char* apText1, const char* apText2, uint8_t abySecret, const char* apGreetings,
    int32_t aiGiftType)
{
    VLOG_DEBUG("gift greetings: %s", apGreetings ? apGreetings : "");
    // Unlike OnGiftNotifyEx, this passes the two texts on beside the sender's and the receiver's
    // id, and converts the gift name with server rather than display. The gift type is reduced to
    // a flag, so 1 and 2 both arrive as true.
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnOffLineGiftNotifyWithFromId(ai64FromUserId, sinktext::server(apText1), ai64ToUserId,
            sinktext::server(apText2), aiGiftId, sinktext::server(apGiftName), aiUseCount, aiPackBeginNumber,
            aiUseCount - aiPackUseNumber + aiReceiverCount, aiPackMark, false, abySecret != 0, aiGiftType != 0);
}

void CValueAddedProcess::OnBalanceNotify(int64_t ai64Balance)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnBalanceNotify(ai64Balance);
}

void CValueAddedProcess::OnLoudSpeaker(const STRU_CRS_CL_LOUDSPEAKER_EX_ID* apRecord)
{
    // Only records of type 11 go further; a null record or another type ends here, before the
    // client is looked up.
    if (apRecord == nullptr || apRecord->byType != 11)
        return;
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnLoudSpeakerID(apRecord->i64UserId, std::nullopt, 11, std::nullopt,
            sinktext::html(apRecord->body.szContent));
}

void CValueAddedProcess::OnAwardPropNotify(int32_t aiMark, int64_t ai64UserId, const char* apUserName,
    int32_t aiGiftId, int32_t aiValue, int32_t aiCount, PRKN_STRU_AWARD_EXTRA_DATA apAwards)
{
    (void)aiValue;
    auto c = VMRoomWebClientManager::recordClient();
    if (!c)
        return;
    VLOG_INFO("OnAwardPropNotify mark=%d", aiMark);
    const std::string name = sinktext::display(apUserName);
    // The sum is 64-bit so that many awards can add up past the 32-bit limit of 2147483647.
    int64_t total = 0;
    for (int32_t i = 0; apAwards != nullptr && i < aiCount; ++i) {
        const RKN_STRU_AWARD_EXTRA_DATA& award = apAwards[i];
        // The limit applies to a single award, not to the sum: 500 raises the separate event, 499
        // does not, and two awards of 300 do not either. Awards that raise it still count in the
        // total.
        if (award.iTimes >= 500)
            c->OnAwardBIGsurprise({{"AwardCount", award.iCount}, {"AwardTimes", award.iTimes},
                {"userID", ai64UserId}, {"userName", name}, {"aiGiftID", aiGiftId},
                {"kPoint", award.iPoints}});
        total += award.iTimes;
    }
    nlohmann::json list = nlohmann::json::array();
    // All awards are folded into one entry, with the summed iTimes as its multiple and its times
    // fixed at 1: iTimes of 500 and 20 give multiple 520. With no awards the entry is still sent,
    // with multiple 0.
    list.push_back({{"AwardPropMultiple", total}, {"AwardPropTimes", 1}});
    c->OnAwardInfoPropList(list, aiMark, ai64UserId, name, aiGiftId);
}

// Each award arrives as one 64-bit word: the multiple in its low half, the
// times in its high half.
void CValueAddedProcess::OnAwardPropInfo(int32_t aiValue, int64_t ai64UserId, const char* apUserName,
    int32_t aiValue2, int32_t aiValue3, int32_t aiCount, const int64_t* apValues)
{
    auto c = VMRoomWebClientManager::recordClient();
    if (!c)
        return;
    const std::string name = sinktext::display(apUserName);
    nlohmann::json list = nlohmann::json::array();
    for (int32_t i = 0; apValues != nullptr && i < aiCount; ++i) {
        // The word is made unsigned first, so the shift brings in zeros and no sign bits. For
        // example 12884901988 is 3 * 4294967296 + 100, which gives times 3 and multiple 100.
        const auto word = static_cast<uint64_t>(apValues[i]);
        const auto multiple = static_cast<int32_t>(static_cast<uint32_t>(word));
        const auto times = static_cast<int32_t>(static_cast<uint32_t>(word >> 32));
        // Entries with zero times are left out of both the list and the single calls, as are those
        // whose high half has its top bit set, since that reads as negative.
        if (times <= 0)
            continue;
        list.push_back({{"AwardPropTimes", times}, {"AwardPropMultiple", multiple}});
        c->OnAwardPropInfo(aiValue, ai64UserId, name, aiValue2, aiValue3, multiple, times);
    }
    // Sent once after the single calls, even if the list stayed empty.
    c->OnAwardPropInfoPropList(list, ai64UserId, name, aiValue2);
}

void CValueAddedProcess::OnFireWorksNotify(int64_t ai64UserId, const char* apUserName, int32_t aiGiftId,
    int32_t aiCount, int64_t ai64Gain, const char* apText)
{
    (void)apText;
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnFireWorksNotify(ai64UserId, sinktext::display(apUserName), aiGiftId, aiCount, ai64Gain);
}

void CValueAddedProcess::OnSendLikeNotify(int64_t ai64UserId)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnSendLikeNotify(ai64UserId);
}

void CValueAddedProcess::OnLiveZovuMoneyChageNotify(const STRU_CRS_CL_MONEY_CHANGE_JSON* apRecord)
{
    // The client and the record are both checked before szTotal is read. The total is passed on as
    // text, not parsed as in OnAwardPropNotifyJson.
    if (auto c = VMRoomWebClientManager::recordClient(); c && apRecord != nullptr)
        c->OnLiveZovuMoneyChageNotify(sinktext::server(apRecord->szTotal));
}

void CValueAddedProcess::OnLiveZovuLevelExpChangeNotify(uint16_t awType, int64_t ai64UserId, const char* apUserName,
    int32_t aiBaseLevel, int32_t aiLevel, int64_t ai64Experience, uint16_t awEffect)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnLiveZovuLevelExpChangeNotify(awType, ai64UserId, sinktext::server(apUserName), aiBaseLevel, aiLevel,
            ai64Experience, awEffect);
}

void CValueAddedProcess::OnAwardPropNotifyJson(int64_t ai64FromId, const char* apFromName, int64_t ai64ToId,
    const char* apToName, int32_t aiGiftId, const char* apGiftName, int32_t aiTimes, const char* apBalance,
    const char* apPrizeValue)
{
    (void)ai64ToId;
    (void)apToName;
    (void)apGiftName;
    (void)apPrizeValue;
    auto c = VMRoomWebClientManager::recordClient();
    if (!c)
        return;
    nlohmann::json list = nlohmann::json::array();
    // One award makes a list with one entry, in the same shape as OnAwardPropNotify: aiTimes is
    // the multiple and the times are 1.
    list.push_back({{"AwardPropMultiple", aiTimes}, {"AwardPropTimes", 1}});
    auto user = model::loggedInUser();
    // The balance belongs to the sender, so it is taken over only when the sender is the logged-in
    // user; another user's award leaves it alone.
    if (user && user->ID == ai64FromId) {
        const std::string balance = sinktext::server(apBalance);
        int64_t value = 0;
        // from_chars accepts no leading space or plus sign and stops at the first character that
        // does not fit: "120" gives 120, "120.50" also gives 120. Empty text, or a number too
        // large for 64 bits, sets the error.
        const auto [end, error] = std::from_chars(balance.data(), balance.data() + balance.size(), value);
        (void)end;
        // A balance text that is no number leaves the balance as it was.
        if (error == std::errc())
            c->changeMe([value](const std::shared_ptr<VMCurrentUserItem>& own) { own->setUserBalance(value); });
    }
    // Reached for other senders and for an unreadable balance too. The mark is 0 here, where
    // OnAwardPropNotify passes the kernel's aiMark.
    c->OnAwardInfoPropList(list, 0, ai64FromId, sinktext::display(apFromName), aiGiftId);
}
