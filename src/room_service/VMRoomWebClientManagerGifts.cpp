// The room's money events: gift notices, the result of the user's own gift,
// lucky-gift awards, fireworks, likes, the balance (from the room server and
// the push server), the anchor's income and level changes. Kernel thread; the
// halves for the screen run on the main thread, some by way of the data queue.
#include "room_service/VMRoomWebClientManager.h"

#include "foundation/VMUitily.h"
#include "foundation/VMZORPSessionState.h"
#include "model/ModelContext.h"
#include "model/VMBaseMPSItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMFireWorksMessageItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMMessageItem.h"
#include "model/VMUserItem.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "web_api/NSObjectXX.h"

#include <cmath>
#include <limits>

namespace {

// The catalogue's gift, or a stand-in with only the notice's id and name: a
// gift the catalogue does not know is worth nothing, so it never reaches the
// runway, the price threshold of the chat or an award credit.
std::shared_ptr<VMGiftItem> giftOrStandIn(const std::shared_ptr<VMCurrentRoomItem>& room, int64_t giftId,
    const std::string& giftName)
{
    if (room)
        if (auto gift = room->giftItemWithId(giftId))
            return gift;
    auto gift = std::make_shared<VMGiftItem>();
    gift->ID = giftId;
    gift->name = giftName;
    // A price of 0 fails the value tests, but the count test of the public line still counts
    // pieces: 21 of an unknown gift pass it, 20 do not.
    gift->price = 0;
    return gift;
}

// Builds a fresh line on each call, so a caller may set isMine, isSecret, toID or infoArray on its
// own copy without touching another line. The gift itself is shared between lines, not copied. The
// chat type decides the kind of line: here 8 and 12 go to the public chat, 1 and 11 to the private
// one.
std::shared_ptr<VMGiftMessagetItem> giftLine(int32_t chatType, int64_t fromId, std::string fromName, int64_t toId,
    std::string toName, std::shared_ptr<VMGiftItem> gift, int32_t useCount, int32_t recvCount, int32_t packMark)
{
    auto item = std::make_shared<VMGiftMessagetItem>();
    item->setFromId(fromId, std::move(fromName), toId, std::move(toName), std::move(gift), useCount, recvCount);
    item->isMine = false;
    item->packMark = packMark;
    item->setChatType(chatType);
    return item;
}

// Both value limits are compared with count times price, not with the price of one piece.
constexpr double kRunwayValue = 10000.0;
constexpr double kPublicLineValue = 5000.0;
constexpr int32_t kPublicLineCount = 20;

} // namespace

bool VMRoomWebClientManager::isRunwayGift(int32_t useCount, double price)
{
    // The price is a double, so the product is formed in floating point and a large count cannot
    // overflow an integer. The limit itself qualifies: 100 pieces at 100 make 10000 and run, 99
    // pieces make 9900 and do not.
    return useCount * price >= kRunwayValue;
}

bool VMRoomWebClientManager::isPublicGiftLine(int32_t useCount, double price, bool involvesMe)
{
    // One condition is enough. The count must exceed its limit, so 20 cheap pieces stay out and 21
    // get in, while the value may equal its limit: 5 pieces at 1000 make 5000 and pass. A gift to
    // or from the user passes at any size.
    return useCount > kPublicLineCount || useCount * price >= kPublicLineValue || involvesMe;
}

// The credit is multiple times times times price: 5, 2 and a price of 100 give 1000. An empty
// result means that nothing may be added to the balance, and it covers factors of zero or less, a
// price that is not finite, a credit below one whole unit and one too large for 64 bits.
std::optional<int64_t> VMRoomWebClientManager::awardCredit(int32_t multiple, int32_t times, double price)
{
    // Two to the 63rd is exact as a double, while the largest int64_t is not and would round up to
    // it. Comparing with "less than" this value keeps the casts to int64_t below within range.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!std::isfinite(price) || price <= 0 || multiple <= 0 || times <= 0)
        return std::nullopt;
    // Prices are whole numbers in practice: then the credit is exact in
    // integers, where a double would round the large ones.
    if (price < kTwoTo63 && std::floor(price) == price) {
        // The two counts stay below 2^31 and the price below 2^63, so the product stays below
        // 2^125 and fits the 128 bits. The first factor has to be widened before the
        // multiplication, or the product of the counts could overflow in 32 bits.
        const __int128 value = static_cast<__int128>(multiple) * times * static_cast<int64_t>(price);
        if (value > std::numeric_limits<int64_t>::max())
            return std::nullopt;
        // The range was checked on the wide value first; narrowing before the check would hide an
        // overflow.
        return static_cast<int64_t>(value);
    }
    // Reached by fractional prices and by those of 2^63 or more. The fraction of the credit is cut
    // off: 3 x 1 x 0.5 is 1.5 and credits 1, while 1 x 1 x 0.5 is below one unit and credits
    // nothing. A price of 2^63 or more fails the upper limit below, as both counts are at least 1.
    const double value = static_cast<double>(multiple) * (static_cast<double>(times) * price);
    if (value < 1.0 || value >= kTwoTo63)
        return std::nullopt;
    return static_cast<int64_t>(value);
}

// --- Gift notices ---------------------------------------------------------------------

void VMRoomWebClientManager::OnGiftNotifyWithFromId(int64_t fromId, const std::optional<std::string>& fromName,
    int64_t toId, const std::optional<std::string>& toName, int64_t giftId, const std::string& giftName,
    int32_t useCount, int32_t packBeginNum, int32_t recvCount, int32_t packMark, bool, bool)
{
    // A pack of gifts is announced once, with its first part.
    if (packBeginNum != 1)
        return;
    // No threshold applies on this path: each announced pack becomes a public line of type 8,
    // whatever its value. The line goes to the chat alone and is not added to the room's messages
    // here.
    auto item = giftLine(8, fromId, fromName.value_or(""), toId, toName.value_or(""),
        giftOrStandIn(model::currentRoom(), giftId, giftName), useCount, recvCount, packMark);
    OnPublicChatNotify(item);
}

// One notice can yield several lines: a runway message, a public line, and a private line for each
// side of the gift the user is on. Each kind has its own condition, and the private lines depend
// neither on the gift limit setting nor on the size of the gift.
void VMRoomWebClientManager::OnOffLineGiftNotifyWithFromId(int64_t fromId, const std::optional<std::string>& fromName,
    int64_t toId, const std::optional<std::string>& toName, int64_t giftId, const std::string& giftName,
    int32_t useCount, int32_t packBeginNum, int32_t recvCount, int32_t packMark, bool isBigGift, bool isSecret, bool)
{
    if (packBeginNum != 1)
        return;
    auto room = model::currentRoom();
    // With nobody logged in the id is absent, so both flags are false and no private line is made.
    // Comparing with a default id of 0 instead could match a notice that carries 0.
    const auto me = model::loggedInUserId();
    const bool fromMe = me && *me == fromId;
    const bool toMe = me && *me == toId;
    auto gift = giftOrStandIn(room, giftId, giftName);
    // The closure refers to the parameters and locals of this call, so it may be used only while
    // the call runs. Work for the main thread must capture a finished item by value, as the runway
    // post does.
    const auto line = [&](int32_t chatType) {
        return giftLine(chatType, fromId, fromName.value_or(""), toId, toName.value_or(""), gift, useCount, recvCount,
            packMark);
    };
    // The setting silences the runway and the public line; the private lines below are still made.
    if (!VMUitily::defaultUitily().getLimitGiftZovu()) {
        auto item = line(8);
        if (!isBigGift) {
            // A runway gift is also a public line, since 10000 lies above the 5000 asked for
            // there. Both then share this one item, which the main thread may already be reading,
            // so it must not be changed after the post.
            if (isRunwayGift(useCount, gift->price))
                toMain([item](VMRoomWebClientDelegate& d) { d.OnRunwayMessageNotify(item); });
            if (isPublicGiftLine(useCount, gift->price, fromMe || toMe)) {
                if (room)
                    room->addMessageItem(item);
                OnPublicChatNotify(item);
            }
        }
    }
    // The first pass is the receiver's view, the second the sender's. A user who gives to himself
    // gets both lines, in that order, and each needs an item of its own because isMine differs.
    for (const bool mine : {false, true}) {
        if (!(mine ? fromMe : toMe))
            continue;
        auto item = line(1);
        item->isMine = mine;
        item->isSecret = isSecret;
        if (room)
            room->addMessageItem(item);
        OnPrivateChatNotify(item);
    }
}

void VMRoomWebClientManager::OnGiftExtension(const std::shared_ptr<VMGiftItem>& gift)
{
    // The gift is captured by reference, which holds only as long as the delegate is called before
    // this method returns. A deferred call would need a copy of the pointer.
    toDelegateNow([&](VMRoomWebClientDelegate& d) { d.OnGiftExtension(gift); });
}

void VMRoomWebClientManager::OnSendGiftResult(int32_t result, int64_t userId, int32_t giftId,
    const std::string& giftName, int32_t count)
{
    // Only result 1 updates the recent gifts and the default choice of gift, receiver and count.
    // The delegate hears of every result, failures too.
    if (result == 1) {
        if (auto room = model::currentRoom()) {
            auto gift = giftOrStandIn(room, giftId, giftName);
            room->addRecentGiftLists(gift);
            room->initDefaultGiftInfo(gift, userId, count);
        }
    }
    toMain([result](VMRoomWebClientDelegate& d) { d.OnSendGiftResult(result); });
}

// --- Awards -------------------------------------------------------------------------------

void VMRoomWebClientManager::OnAwardPropInfo(int32_t, int64_t userId, const std::string&, int32_t giftId, int32_t,
    int32_t multiple, int32_t times)
{
    // The notice may name any winner, but only the logged-in user's balance is held here, so
    // another user's award ends at this check.
    auto me = model::loggedInUser();
    if (!me || userId != me->ID)
        return;
    auto room = me->currentRoomItem();
    auto gift = room ? room->giftItemWithId(giftId) : nullptr;
    if (!gift)
        return;
    const auto credit = awardCredit(multiple, times, gift->price);
    if (!credit) {
        VLOG_WARN("award credit refused: %d x %d x %.2f is no credit", multiple, times, gift->price);
        return;
    }
    changeMe([credit = *credit, userId](const std::shared_ptr<VMCurrentUserItem>& own) {
        own->addBalanceValue(credit, userId);
    });
}

void VMRoomWebClientManager::OnAwardPropInfoPropList(const nlohmann::json& list, int64_t, const std::string&,
    int32_t giftId)
{
    // Posted before the look-ups below, so the screen gets the list even when the gift is unknown.
    // An empty list is dropped in the closure and does not reach the delegate.
    toMain([list](VMRoomWebClientDelegate& d) {
        if (!list.empty())
            d.OnAwardPropInfo(list);
    });
    auto me = model::loggedInUser();
    auto room = me ? me->currentRoomItem() : nullptr;
    // Each look-up yields null when the one before it did, so the single check of the gift also
    // proves that a user and a room exist. The uses of me below rely on that.
    auto gift = room ? room->giftItemWithId(giftId) : nullptr;
    if (!gift)
        return;
    // The user stands on both sides of this line: as sender under the name "你", and as receiver
    // through toID, set next. The counts are 0 because the awards themselves travel in infoArray.
    auto item = giftLine(11, me->ID, "你", 0, "", gift, 0, 0, 0);
    item->toID = me->ID;
    item->infoArray = list;
    // The line follows the award's animation by a second; leaving the room
    // withdraws it with the room's other delayed calls.
    afterDelay(std::chrono::milliseconds(1000), "awardLine", [item](VMRoomWebClientManager&) {
        // The room is looked up again when the delay ends, as the one captured at the time of the
        // award need not be current any more.
        if (auto room = model::currentRoom())
            room->addMessageItem(item);
        if (auto d = VMRoomWebClientDelegate::roomClientDelegate())
            d->OnPrivateChatNotify(item);
    });
}

void VMRoomWebClientManager::OnAwardInfoPropList(const nlohmann::json& list, int32_t packMark, int64_t userId,
    const std::string& userName, int32_t giftId)
{
    // An empty list skips the broadcast, yet the public line below is still made if the gift is
    // known.
    if (!list.empty())
        toMain([list, userId, userName, giftId](VMRoomWebClientDelegate& d) {
            d.onAwardListBroadcast(list, userId, userName, giftId);
        });
    auto me = model::loggedInUser();
    auto room = me ? me->currentRoomItem() : nullptr;
    auto gift = room ? room->giftItemWithId(giftId) : nullptr;
    if (!gift)
        return;
    auto item = giftLine(12, userId, userName, 0, "", gift, 0, 0, packMark);
    // The sender is the winner named in the notice, while the receiver is the logged-in user,
    // whoever won.
    item->toID = me->ID;
    item->infoArray = list;
    OnPublicChatNotify(item);
}

void VMRoomWebClientManager::OnAwardPropList(const nlohmann::json& list, int32_t packMark, int64_t giftItemID)
{
    int64_t total = 0;
    std::string text = localized("ROOM_WEBCLICT_TEXT27", "恭喜您中奖了:")
                       + VMGiftMessagetItem::awardEntriesText(list, total);
    auto me = model::loggedInUser();
    auto item = std::make_shared<VMMessageItem>();
    item->setChatType(11);
    item->toID = me ? me->ID : 0;
    item->content = std::move(text);
    item->packMark = packMark;
    item->isPublic = true;
    item->setIsRead(false);
    auto room = me ? me->currentRoomItem() : nullptr;
    // The pack mark ties an award to the gift pack it came from. If the room knows the partner of
    // that pack, the message is filed under him and shown at once. Otherwise, and also without a
    // user or a room, it is parked until someone asks for it by its mark.
    if (auto partner = room ? room->userItemWithGiftPackMark(packMark) : nullptr) {
        item->fromID = partner->ID;
        room->addMessageItem(item);
        OnPrivateChatNotify(item);
    } else {
        // The same lock guards the search in messageItemWithGiftPackMark.
        std::lock_guard lock(m_awardLock);
        m_awardMessageList.push_back(item);
    }
    // The gift may be null here; the delegate is still called and has to cope with that.
    auto gift = room ? room->giftItemWithId(giftItemID) : nullptr;
    toMain([list, gift](VMRoomWebClientDelegate& d) {
        if (!list.empty())
            d.OnAwardPropInfoGiftItem(list, gift);
    });
}

// Returns the parked message itself, not a copy, and leaves it in the list, so a second call with
// the same mark finds it again. If two awards share a mark, the one that arrived first is
// returned. Null means that none is parked.
std::shared_ptr<VMMessageItem> VMRoomWebClientManager::messageItemWithGiftPackMark(int32_t packMark) const
{
    std::lock_guard lock(m_awardLock);
    for (const auto& item : m_awardMessageList)
        if (item->packMark == packMark)
            return item;
    return nullptr;
}

void VMRoomWebClientManager::OnAwardBIGsurprise(const nlohmann::json& info)
{
    toMain([info](VMRoomWebClientDelegate& d) {
        if (!info.empty())
            d.OnAwardBIGsurpriseInfo(info);
    });
}

// --- Fireworks and likes -------------------------------------------------------------------

void VMRoomWebClientManager::OnFireWorksNotify(int64_t userId, const std::string& userName, int32_t giftId,
    int32_t useCount, int64_t gainPoint)
{
    auto me = model::loggedInUser();
    // Everyone in the room gains the fireworks' points, the sender too.
    changeMe([gainPoint](const std::shared_ptr<VMCurrentUserItem>& own) { own->addBalanceValue(gainPoint, own->ID); });
    auto item = std::make_shared<VMFireWorksMessageItem>(userId, userName, giftId, useCount, gainPoint);
    // The sender is a user, so the line is one's own when that user is the
    // one logged in (never when the room's id happens to match).
    const bool fromMe = me && me->ID == userId;
    item->isMine = fromMe;
    if (auto room = me ? me->currentRoomItem() : nullptr)
        room->addMessageItem(item);
    OnPublicChatNotify(item);
    toMain([item](VMRoomWebClientDelegate& d) { d.OnFireWorksNotify(item); });
    // The private line tells the others what they gained: with 50 points a viewer gets the public
    // and the private line, the sender only the public one. With 0 points nobody gets a private
    // line.
    if (item->gainPoint > 0 && !fromMe)
        OnPrivateChatNotify(item);
}

void VMRoomWebClientManager::OnSendLikeNotify(int64_t userId)
{
    VLOG_DEBUG("###############MODEL---OnSendLikeNotify ai64UserID=%lld", static_cast<long long>(userId));
    toMain([userId](VMRoomWebClientDelegate& d) { d.OnSendLikeNotify(userId); });
}

// --- Balance and income ----------------------------------------------------------------------

void VMRoomWebClientManager::OnBalanceNotify(int64_t balance)
{
    // The new balance is handed over before the screens are told, so that they do not redraw from
    // the old one.
    changeMe([balance](const std::shared_ptr<VMCurrentUserItem>& own) { own->setUserBalance(balance); });
    onMain([](VMRoomWebClientManager& c) { c.OnBalanceNotify(); });
}

// Tells the screens in two ways, by notification and through the delegate. It carries no amount:
// receivers read the balance now held.
void VMRoomWebClientManager::OnBalanceNotify()
{
    platform::NotificationCenter::defaultCenter().post("BalanceChange");
    toDelegateNow([](VMRoomWebClientDelegate& d) { d.OnBalanceNotify(); });
}

void VMRoomWebClientManager::OnZORPUserBalance()
{
    VMZORPSessionState::shared().OnZORPUserBalance();
}

void VMRoomWebClientManager::OnMpsNotifyWithData(const std::optional<std::string>& text)
{
    if (!text)
        return;
    // Pushed to the user whose login opened the connection: once his session
    // has ended, not a notice for whoever is there now.
    if (platform::UserSession::endedSince(m_mpsSession.load())) {
        VLOG_INFO("a push of an ended session dropped");
        return;
    }
    VMBaseMPSItem item(*text);
    item.parse();
    // Other types of push are ignored here.
    if (item.mpsType != 4)
        return;
    auto me = model::loggedInUser();
    // A credit counts as the user's own only with his id and a positive amount. Without a login,
    // or with an amount of 0, the screens are merely told to show the balance already held.
    const bool mine = me && item.userID == me->ID && item.values > 0;
    onMain([mine](VMRoomWebClientManager& c) {
        if (mine) {
            // The answer to this request informs the screens itself, so the return keeps them from
            // being told first with the old balance.
            c.refreshBalanceAfterCredit();
            return;
        }
        c.OnBalanceNotify();
        c.OnZORPUserBalance();
    });
}

void VMRoomWebClientManager::refreshBalanceAfterCredit()
{
    // Made at the first credit and kept for the later ones.
    if (!m_balanceApi)
        m_balanceApi = std::make_shared<NSObjectXX>();
    // The answer is stored by the call itself (for the user it was asked for);
    // the screens are told either way, so they show what is now held.
    m_balanceApi->getTotalAccount(m_scope.bind([this](int64_t, const std::string&) {
        OnBalanceNotify();
        OnZORPUserBalance();
    }));
}

void VMRoomWebClientManager::OnLiveZovuMoneyChageNotify(const std::string& money)
{
    VLOG_DEBUG("%s [Line %d] ################OnLiveZovuMoneyChageNotify=aAnchorTotal=%s, ", __func__, __LINE__,
        money.c_str());
    if (!model::loggedInUser())
        return;
    toMain([money](VMRoomWebClientDelegate& d) { d.OnLiveZovuMoneyChageNotify(money); });
}

// --- Levels --------------------------------------------------------------------------------------

void VMRoomWebClientManager::OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId, const std::string& userName,
    int32_t baseLevel, int32_t level, int64_t exp, int32_t effect)
{
    VLOG_DEBUG("%s [Line %d] ###########OnLiveZovuLevelExpChangeNotify abyType=%d, userid=%lld,aUsername=%s,"
               "ailevel=%d,aiexp=%lld,effect=%d",
        __func__, __LINE__, type, static_cast<long long>(userId), userName.c_str(), level,
        static_cast<long long>(exp), effect);
    auto me = model::loggedInUser();
    if (me) {
        auto room = me->currentRoomItem();
        std::shared_ptr<VMUserItem> user;
        if (room) {
            {
                // The anchor is held apart from the user list and tried first. The lock must end
                // with this block, because userItemWithId takes the user list's lock itself.
                std::lock_guard lock(room->userListLock);
                if (room->anchorUserItem && room->anchorUserItem->ID == userId)
                    user = room->anchorUserItem;
            }
            if (!user)
                user = room->userItemWithId(userId);
        }
        // Type 1 updates the giving level, type 2 the receiving level. Any other type changes no
        // field, but the notice still goes to the screen.
        changeUser(user, [type, level, exp, baseLevel](VMUserItem& u) {
            if (type == 1) {
                u.givenGiftLevel = level;
                u.givenGiftExp = exp;
                u.givenGiftBase = baseLevel;
            } else if (type == 2) {
                u.acceptGiftLevel = level;
                u.acceptGiftExp = exp;
                u.acceptGiftBase = baseLevel;
            }
        });
    }
    // These keys are read back by onLiveZovuLevelExp. A key renamed on one side only raises no
    // error there: the field simply arrives as 0 or as an empty name.
    nlohmann::json dic = {{"abyType", type}, {"ai64UserID", userId}, {"aUserName", userName},
        {"aBaseLevel", baseLevel}, {"aiLevel", level}, {"ai64Exp", exp}, {"abyEffect", effect}};
    onMain([dic = std::move(dic)](VMRoomWebClientManager& c) { c.onLiveZovuLevelExp(dic); });
}

void VMRoomWebClientManager::onLiveZovuLevelExp(const nlohmann::json& dic)
{
    const auto int32Of = [&](const char* key) { return dic.value(key, int32_t(0)); };
    const auto int64Of = [&](const char* key) { return dic.value(key, int64_t(0)); };
    toDelegateNow([&](VMRoomWebClientDelegate& d) {
        d.OnLiveZovuLevelExpChangeNotify(int32Of("abyType"), int64Of("ai64UserID"),
            dic.value("aUserName", std::string()), int32Of("aBaseLevel"), int32Of("aiLevel"), int64Of("ai64Exp"),
            int32Of("abyEffect"));
    });
}
