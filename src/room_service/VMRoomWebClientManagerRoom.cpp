// Entering and leaving a room: the viewer's live entry, the anchor's owner
// login, the classic entry with its time-out and retries, the login results,
// leaving, reconnecting and the loss of the connection.
#include "room_service/VMRoomWebClientManager.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMHotUserItem.h"
#include "model/VMPublicNoticeMessageItem.h"
#include "model/VMRecentItem.h"
#include "model/VMRoomItem.h"
#include "platform/Bundle.h"
#include "platform/IdleTimer.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserSession.h"
#include "platform/NotificationCenter.h"
#include "room_service/RoomKernelBinding.h"
#include "room_service/MediaRoomLink.h"
#include "web_api/VMPromotionManager.h"
#include "web_api/VMOlderServiceClient.h"
#include "web_api/VMTaskWebClientManager.h"
#include "model/VMTaskItem.h"

using namespace std::chrono_literals;

namespace {

// Counted from the moment enterRoomPart3 sends the login; when it runs out, loginRoomOutTime
// decides between another try and giving up.
constexpr auto kLoginTimeout = 4000ms;
constexpr auto kLoginRetryDelay = 1000ms;
// The timeout is armed and withdrawn under this one key. If the two uses differed, cancelOutTime
// would miss the timer and it would fire on a login that has already been answered.
constexpr const char* kOutTimeKey = "loginRoomOutTime";

// Reads one field without trusting the answer's shape. The contains check comes first because
// operator[] on a const json must not be given an absent key; a non-object or a missing key goes
// to the conversion as a null value instead. intOf and textOf work the same way.
int64_t int64Of(const nlohmann::json& dic, const char* key)
{
    return VMNSNULLCategory::longLongValue(dic.is_object() && dic.contains(key) ? dic[key] : nlohmann::json());
}

int32_t intOf(const nlohmann::json& dic, const char* key)
{
    return VMNSNULLCategory::intValue(dic.is_object() && dic.contains(key) ? dic[key] : nlohmann::json());
}

std::string textOf(const nlohmann::json& dic, const char* key)
{
    return VMNSNULLCategory::stringValue(dic.is_object() && dic.contains(key) ? dic[key] : nlohmann::json());
}

// The result points into dic, so it holds only as long as dic lives and is not changed. An absent
// key and a value that is not an object both give nullptr.
const nlohmann::json* dictionaryOf(const nlohmann::json& dic, const char* key)
{
    if (!dic.is_object() || !dic.contains(key) || !dic[key].is_object())
        return nullptr;
    return &dic[key];
}

std::string deviceText()
{
    return VMUitily::defaultUitily().exchangeC(IdentifierAddition::uniqueGlobalDeviceIdentifier());
}

// The idle timer belongs to the main thread; the kernel thread posts there.
void setIdleTimerDisabled(bool disabled)
{
    if (platform::isMainThread())
        platform::IdleTimer::setDisabled(disabled);
    else
        // The device's, whoever is logged in: a room left at a log-out lets
        // the screen sleep again.
        platform::MainLoop::main().post(
            platform::sessionFree([disabled] { platform::IdleTimer::setDisabled(disabled); }));
}

// The picture host of the recent-room entries, a setting ("VMActivityImageHost").
std::string recentPictureURL(int64_t roomId)
{
    // Slashes at the end of the setting are stripped, however many there are, so that the join
    // below has exactly one. Room 42 gives the host followed by /upload/activities/42.jpg.
    std::string host = model::activityImageHost();
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host + "/upload/activities/" + std::to_string(roomId) + ".jpg";
}

} // namespace

// --- Viewer's live entry --------------------------------------------------------------

bool VMRoomWebClientManager::liveZovuUserLoginRoom(const nlohmann::json& room)
{
    // Both checks come before the leave, so a false result means the viewer is still in the room
    // they were in.
    if (examineNetWorkStatus() == 0 || !wireId(int64Of(room, "roomid"), "room id"))
        return false;
    m_getRoomIDLimit.store(0);
    // A room fully entered is left first, so the new room's success is a first one.
    if (isSuc())
        LogOutRoom();
    else
        LogOutRoomStart();

    auto roomItem = std::make_shared<VMRoomItem>();
    roomItem->ID = int64Of(room, "roomid");
    // Set only after the leave above, because clearData drops the will-enter room. It clears the
    // delegate too, so a screen that set itself before this call has to set itself again to hear
    // the login's result.
    setWillEnterRoom(roomItem);
    auto user = model::loggedInUser();
    if (user)
        user->setUpCurrentRoomItemWithRoomItem(*roomItem);

    // An anchor item is stored in either case. With stype 0 it has id 0, and that is the anchor id
    // the login then sends.
    auto anchor = std::make_shared<VMUserItem>();
    if (intOf(room, "stype") != 0) {
        anchor->ID = int64Of(room, "id");
        anchor->setPhoneNum(intOf(room, "phid"));
        anchor->familyID = int64Of(room, "familyid");
        anchor->familyName = textOf(room, "familyname");
        // The nested userInfo wins over the top-level fields read just before: with id 7 at the
        // top and user_id 9 inside, the anchor ends up as 9. It does so whenever the object is
        // present, even if one of its fields is missing.
        if (const nlohmann::json* info = dictionaryOf(room, "userInfo")) {
            anchor->setName(textOf(*info, "nick_nm"));
            anchor->ID = int64Of(*info, "user_id");
            anchor->setPhoneNum(intOf(*info, "photo_num"));
        }
        if (const nlohmann::json* levels = dictionaryOf(room, "levelInfo")) {
            anchor->acceptGiftBase = intOf(*levels, "incomebase");
            anchor->acceptGiftExp = int64Of(*levels, "income");
            anchor->acceptGiftLevel = intOf(*levels, "incomelevle");
            anchor->givenGiftBase = intOf(*levels, "consumebase");
            anchor->givenGiftExp = int64Of(*levels, "consume");
            anchor->givenGiftLevel = intOf(*levels, "consumelevle");
        }
    } else {
        anchor->ID = 0;
        anchor->setPhoneNum(0);
    }
    // This has to be done before liveZovuLoginRoom, which reads the anchor's id back from the
    // current room. The list lock covers only the exchange of the pointer; currentInterfaceUser
    // shares the same item.
    if (auto current = user ? user->currentRoomItem() : nullptr) {
        {
            std::lock_guard lock(current->userListLock);
            current->anchorUserItem = anchor;
        }
        current->currentInterfaceUser = anchor;
    }
    liveZovuLoginRoom(room);
    return true;
}

void VMRoomWebClientManager::liveZovuLoginRoom(const nlohmann::json& room)
{
    auto& uitily = VMUitily::defaultUitily();
    // A refused id is told to the screen through OnLoginRoomFailed here, while
    // liveZovuUserLoginRoom answers it with false.
    const auto roomId = wireId(int64Of(room, "roomid"), "room id");
    if (!roomId) {
        reportEntryRefused();
        return;
    }
    // A missing or empty server list gives null, which textOf and intOf treat as a dictionary
    // without the key.
    const nlohmann::json server = getOptimalIPInfo(room.is_object() && room.contains("ip") ? room["ip"] : nlohmann::json());
    const auto port = static_cast<uint16_t>(intOf(server, "port"));
    const std::string host = textOf(server, "ip");
    setUserInfo();

    // Copied out under the lock and used after it is released, so the lock is not held across the
    // kernel call. It stays 0 without a current room or an anchor.
    int64_t anchorId = 0;
    if (auto current = model::currentRoom()) {
        {
            std::lock_guard lock(current->userListLock);
            anchorId = current->anchorUserItem ? current->anchorUserItem->ID : 0;
        }
        // Kept for a reconnection, which logs in again exactly so.
        current->ipString = host;
        current->port = port;
        current->loginAnchorId.store(anchorId);
    }
    noteRoomSession();
    // The atomic pointer is loaded once, so the check and the call see the same kernel; with none,
    // no login is sent. The text pointers, deviceText's temporary included, are valid only until
    // the call returns.
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->LoginRoom(*roomId, uitily.exchangeC(host).c_str(), port, "", deviceText().c_str(),
            anchorId);
}

nlohmann::json VMRoomWebClientManager::getOptimalIPInfo(const nlohmann::json& servers) const
{
    // Picks the first server whose isp equals the current network type, otherwise the first in the
    // list. With isp values 1, 2, 2, a type of 2 takes the second entry and a type of 5 the first.
    // Without a list the result is null.
    if (!servers.is_array() || servers.empty())
        return nullptr;
    const int32_t carrier = VMWebClientManager::defaultWebClient().networkType();
    for (const auto& server : servers)
        if (intOf(server, "isp") == carrier)
            return server;
    return servers.front();
}

// --- Anchor's owner login ----------------------------------------------------------

void VMRoomWebClientManager::liveZovuOwnerLogin(std::shared_ptr<VMRoomItem> room, const nlohmann::json& ipInfo)
{
    auto user = model::loggedInUser();
    const std::string token = user ? user->zorpToken : std::string();
    const int64_t userId = user ? user->ID : 0;
    // Without an account token, or with a room the server cannot name, there
    // is no owner login to send; the screen hears so rather than waiting for nothing.
    const auto refuse = [this, userId] {
        toDelegateNow([userId](VMRoomWebClientDelegate& d) {
            d.OnLiveZovuOwnerLoginFail(userId, -1, localized("ERROR_CBY_LOGIN_ROOM_ERROR", "进入房间失败,请您重新尝试!"));
        });
    };
    const auto roomId = wireId(int64Of(ipInfo, "roomid"), "room id");
    if (!roomId)
        return refuse();
    if (!room)
        room = std::make_shared<VMRoomItem>();
    // The id comes from ipInfo, not from the room passed in, and is written into the caller's own
    // shared item.
    room->ID = *roomId;
    if (user)
        user->setUpCurrentRoomItemWithRoomItem(*room);
    // This check also covers a missing user, whose token was read as empty. The code below
    // dereferences user without testing it again and depends on this return.
    if (token.empty())
        return refuse();
    const nlohmann::json server = getOptimalIPInfo(ipInfo.is_object() && ipInfo.contains("ip") ? ipInfo["ip"] : nlohmann::json());
    const auto port = static_cast<uint16_t>(intOf(server, "port"));
    const std::string host = textOf(server, "ip");

    // In an owner login the logged-in user is the anchor, so the anchor item is built from that
    // user's own data and not from the room answer.
    auto anchor = std::make_shared<VMUserItem>();
    anchor->setUserIDUserLevelBase(user->ID, user->name(), user->storedPhoneNum(),
        static_cast<uint32_t>(user->givenGiftBase), static_cast<uint32_t>(user->givenGiftLevel),
        static_cast<uint32_t>(user->acceptGiftBase), static_cast<uint32_t>(user->acceptGiftLevel), false,
        static_cast<uint32_t>(user->state()), user->power, user->loginSource, static_cast<uint32_t>(user->sexType));
    std::string roomName = room->name;
    // Address and anchor id are kept on the room because enterRoomPart3 reads them from there for
    // a later login. The room name sent is the current room's; the passed item's name serves only
    // when there is no current room.
    if (auto current = user->currentRoomItem()) {
        {
            std::lock_guard lock(current->userListLock);
            current->anchorUserItem = anchor;
        }
        current->ipString = host;
        current->port = port;
        current->loginAnchorId.store(anchor->ID);
        roomName = current->name;
    }
    setUserInfo();
    auto& uitily = VMUitily::defaultUitily();
    noteRoomSession();
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->LiveZovuOwnerLogin(*roomId, uitily.exchangeC(host).c_str(), port,
            uitily.exchangeC("").c_str(), deviceText().c_str(), uitily.exchangeC(token).c_str(),
            uitily.exchangeC(roomName).c_str());
}

void VMRoomWebClientManager::OnLiveZovuOwnerLogin(int64_t userId, int32_t error, uint32_t token,
    const std::optional<std::string>& reason)
{
    if (error == 0) {
        VMUitily::defaultUitily().setUserSwitchViedoIndex(1);
        if (auto current = model::currentRoom())
            current->Roomtoken = token;
        // The screen hears of the success before the microphone flag is set, the kernel is told
        // the owner is ready and the media link is opened. This path does not mark the room as
        // entered; OnLoginSuccWithToken does that.
        toDelegateNow([userId](VMRoomWebClientDelegate& d) { d.OnLiveZovuOwnerLoginSucceed(userId); });
        setIsOnMic(true);
        LiveZovuOwnerLoginReady();
        MediaRoomLink::current()->openAvsMedia();
        return;
    }
    // A missing reason reaches the screen as an empty text, with the error code unchanged.
    const std::string text = reason.value_or(std::string());
    toDelegateNow([userId, error, text](VMRoomWebClientDelegate& d) { d.OnLiveZovuOwnerLoginFail(userId, error, text); });
}

void VMRoomWebClientManager::OnLiveZovuOwnerLoginReady(int32_t error)
{
    VLOG_INFO("OnLiveZovuOwnerLoginReady error=%d", error);
    toDelegateNow([](VMRoomWebClientDelegate& d) { d.avsAndMicReady(); });
}

void VMRoomWebClientManager::LiveZovuOwnerLoginReady()
{
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->LiveZovuOwnerLoginReady();
    VLOG_INFO("LiveZovuOwnerLoginReady");
}

void VMRoomWebClientManager::GetLiveZovuData()
{
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->GetLiveZovuData();
    VLOG_INFO("GetLiveZovuData");
}

// --- Classic entry --------------------------------------------------------------------

bool VMRoomWebClientManager::loginRoom(std::shared_ptr<VMRoomItem> room)
{
    // A null room, an unusable id, no network or a lookup that does not start all return false
    // before the earlier entry is given up.
    if (examineNetWorkStatus() == 0 || !room || !wireId(room->ID, "room id"))
        return false;
    m_getRoomIDLimit.store(0);
    // The lookup fills the current room's address and then calls enterRoom.
    if (!VMOlderServiceClient::defaultClient().loginRoomWithID(room->ID))
        return false;
    // Acts only while no room is fully entered. Its clearData drops the will-enter room, so the
    // new room is set after it.
    LogOutRoomStart();
    setWillEnterRoom(room);
    if (auto user = model::loggedInUser())
        user->setUpCurrentRoomItemWithRoomItem(*room);
    return true;
}

void VMRoomWebClientManager::enterRoom()
{
    // Each entry the user asks for gets the full number of retries. The retries themselves come
    // back through enterRoomPart2, which leaves the counter alone; a reset there would let them go
    // on without end.
    m_loginNumLimit.store(0);
    auto current = model::currentRoom();
    // A locked room stops here with no login sent and no timeout armed. The entry goes on when the
    // screen calls enterRoomWithPassword.
    if (current && current->isLock) {
        toDelegateNow([](VMRoomWebClientDelegate& d) { d.OnNeedInputRoomPassword(); });
        return;
    }
    enterRoomPart2();
}

void VMRoomWebClientManager::enterRoomWithPassword(const std::string& password)
{
    // Kept on the room and not passed along, so that retries and reconnections, which start at
    // enterRoomPart2, send the same password again.
    if (auto current = model::currentRoom())
        current->password = password;
    enterRoomPart2();
}

void VMRoomWebClientManager::enterRoomPart2()
{
    // The first try, the delayed retry and the reconnection all pass here. A delayed call that
    // runs after the room has been entered must not log it out again, which enterRoomPart3 would
    // do.
    if (isSuc())
        return;
    // Without a network the attempt ends here: the screen is told, and no timeout is armed to
    // start another.
    if (examineNetWorkStatus() == 0) {
        const std::string text = localized("ERROR_NETWORK_SET_NETWORK", "无法连接网络,请配置您的网络重新尝试!");
        toMain([text](VMRoomWebClientDelegate& d) { d.OnLoginRoomFailed(kNoNetwork, text); });
        return;
    }
    enterRoomPart3();
}

void VMRoomWebClientManager::enterRoomPart3()
{
    auto current = model::currentRoom();
    const auto roomId = current ? wireId(current->ID, "room id") : std::nullopt;
    // Told at once, before the timeout is armed, since retrying cannot make the id fit.
    if (current && !roomId) {
        reportEntryRefused();
        return;
    }
    // Must come before afterDelay: roomLogOut withdraws this object's delayed calls and would take
    // the new timeout with them.
    roomLogOut();
    afterDelay(kLoginTimeout, kOutTimeKey, [](VMRoomWebClientManager& self) { self.loginRoomOutTime(); });
    setIsSuc(false);
    // With no current room nothing is sent, but the timeout is already running, so the screen
    // still hears of a failure in the end. Past this line current is set and roomId therefore
    // holds a value.
    if (!current)
        return;
    setUserInfo();
    auto& uitily = VMUitily::defaultUitily();
    noteRoomSession();
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->LoginRoom(*roomId, uitily.exchangeC(current->ipString).c_str(),
            static_cast<uint16_t>(current->port), uitily.exchangeC(current->password).c_str(), deviceText().c_str(),
            current->loginAnchorId.load());
}

void VMRoomWebClientManager::loginRoomOutTime()
{
    loginRoomOutTimePart();
}

void VMRoomWebClientManager::loginRoomOutTimePart()
{
    cancelOutTime();
    // The success arrives on the kernel thread, and its cancelOutTime is handed to the main
    // thread, so the timer can still fire in between. The flag is set by then and stops a needless
    // retry.
    if (isSuc())
        return;
    // The counter holds the retries already made. Timeouts at 0, 1 and 2 each start another login
    // and the one at 3 gives up: four logins in all, and with no answer to any of them the failure
    // comes after about 4 x 4000 + 3 x 1000 = 19000 ms.
    if (m_loginNumLimit.load() > 2) {
        roomLogOut();
        const std::string text = localized("ERROR_NETWORK_OVER_TIME", "连接服务器超时,请您稍后重新尝试!");
        toMain([text](VMRoomWebClientDelegate& d) { d.OnLoginRoomFailed(2, text); });
        return;
    }
    if (examineNetWorkStatus() != 0) {
        m_loginNumLimit.fetch_add(1);
        afterDelay(kLoginRetryDelay, "enterRoomPart2", [](VMRoomWebClientManager& self) { self.enterRoomPart2(); });
    } else {
        const std::string text = localized("ERROR_NETWORK_SET_NETWORK", "无法连接网络,请配置您的网络重新尝试!");
        toMain([text](VMRoomWebClientDelegate& d) { d.OnLoginRoomFailed(kNoNetwork, text); });
    }
}

void VMRoomWebClientManager::cancelOutTime()
{
    // Withdraws the timeout alone. A retry or reconnection waiting under another key stays queued;
    // roomLogOut withdraws those as well.
    platform::MainLoop::main().cancelPrevious(this, kOutTimeKey);
}

void VMRoomWebClientManager::reportEntryRefused()
{
    const std::string text = localized("ERROR_CBY_LOGIN_ROOM_ERROR", "进入房间失败,请您重新尝试!");
    // A timeout and a failed room lookup also report code 2, so only the text tells the three
    // apart.
    toMain([text](VMRoomWebClientDelegate& d) { d.OnLoginRoomFailed(2, text); });
}

void VMRoomWebClientManager::onGetRoomLoginInfoFailed(const std::string& text)
{
    toMain([text](VMRoomWebClientDelegate& d) { d.OnLoginRoomFailed(2, text); });
}

// --- Login results (kernel thread) -------------------------------------------------

void VMRoomWebClientManager::OnLoginSuccWithToken(int32_t token, int32_t roomState, int64_t roomProperty,
    const std::string& topic, const std::string& salutatory, const std::string& roomPsw)
{
    (void)roomPsw;
    // This and the cancel below come ahead of the duplicate check, so a second answer also stops a
    // timeout that is still running.
    setIdleTimerDisabled(true);
    onMain([](VMRoomWebClientManager& self) { self.cancelOutTime(); });
    // Only this thread makes the room entered, so a second answer is told
    // apart before anything is written.
    if (m_isSuc.load())
        return;
    auto user = model::loggedInUser();
    auto current = user ? user->currentRoomItem() : nullptr;
    if (current)
        current->setValusWithToken(token, roomState, roomProperty, topic, salutatory);
    // Entered only once the room holds the answer's state: a line said as
    // soon as the room counts as entered is checked on the chat queue, which
    // reads that state without the room's lock.
    m_isSuc.store(true);
    // Leaving withdrew the flower gate's reopening; a room entered, a
    // reconnection's too, starts with the gate open.
    m_canSendFlower.store(true);
    VMUitily::defaultUitily().setUserSwitchViedoIndex(1);
    MediaRoomLink::current()->setIsEnterRoom(true);
    VMPromotionManager::defaultManager().start();

    if (user && current) {
        auto recent = std::make_shared<VMRecentItem>();
        // There are two kinds of recent entry. One stands for the room itself, with ID and hallid
        // both the room's id and itemType 1; the other copies the hot user item, whose ID and
        // hallid are separate values, with itemType 0.
        if (isLoginRoom()) {
            recent->ID = current->ID;
            recent->hallid = current->ID;
            recent->name = current->name;
            recent->curmic = 1;
            recent->picURL = recentPictureURL(current->ID);
            recent->itemType = 1;
        } else if (currentHotUserItem) {
            recent->ID = currentHotUserItem->ID;
            recent->name = currentHotUserItem->name;
            recent->picURL = currentHotUserItem->picURL;
            recent->curmic = currentHotUserItem->curmic;
            recent->hallid = currentHotUserItem->hallid;
            recent->itemType = 0;
        }
        user->addRecentLists(recent);
    }

    // Declared outside the block because the greeting is used twice: it joins the room's messages
    // now and goes to the screen only after the success has been queued.
    std::shared_ptr<VMPublicNoticeMessageItem> greeting;
    if (!salutatory.empty() && current) {
        greeting = std::make_shared<VMPublicNoticeMessageItem>(0, 0, 1000, salutatory);
        current->addMessageItem(greeting);
    }
    uploadLoginRoomTime();
    const auto& info = platform::Bundle::main().infoDictionary();
    // Only the presence of the key counts; an entry set to false skips the call as well.
    if (!(info.is_object() && info.contains("IS_BRISEL")))
        examineHongBao();
    onMain([](VMRoomWebClientManager& self) { self.OnLoginRoomSucc(); });
    // Queued after the success, so the screen has taken the room in before
    // its first line arrives.
    if (greeting)
        OnPublicChatNotify(greeting);
}

void VMRoomWebClientManager::OnLoginRoomSucc()
{
    auto d = delegate();
    VLOG_INFO("OnLoginRoomSucc %s", d ? (d->isKindOfClass("VMDirectSeedingCtrl") ? "VMDirectSeedingCtrl" : "other screen")
                                      : "no screen");
    // There are three outcomes. With no screen, or one that does not take the message, the room
    // stays entered; VMDirectSeedingCtrl is told of the success; any other screen that takes the
    // message causes the room to be left again.
    if (!d || !d->respondsToSelector("OnLoginRoomSucc"))
        return;
    if (d->isKindOfClass("VMDirectSeedingCtrl"))
        d->OnLoginRoomSucc();
    else
        LogOutRoom();
}

void VMRoomWebClientManager::OnLoginFailed(int32_t code, const std::optional<std::string>& reason)
{
    std::optional<std::string> text = reason;
    // The kernel passes no reason with a full room; the screen's text says it.
    if (code == 3)
        text = localized("ERROR_CBY_MEMBER_FULL", "人数已满，无法进入该房间,开通金冠或贵族可以优先进入房间!");
    onMain([](VMRoomWebClientManager& self) { self.cancelOutTime(); });
    // A failure while the room counts as entered is handled as a lost connection: the login is
    // tried again after 5 seconds, and the screen gets OnExceptionInfo instead of
    // OnLoginRoomFailed.
    if (isSuc()) {
        reConnectionRoom(5.0);
        return;
    }
    toMain([code, text](VMRoomWebClientDelegate& d) { d.OnLoginRoomFailed(code, text); });
}

void VMRoomWebClientManager::OnVisitorUserInfo(int64_t userId, const std::string& nickName, int32_t photoNum)
{
    // Overwrites the logged-in user's own item, so whatever reads its ID afterwards, such as the
    // room-time report, uses the id given here.
    if (auto user = model::loggedInUser()) {
        user->ID = userId;
        user->setName(nickName);
        user->setPhoneNum(photoNum);
    }
}

void VMRoomWebClientManager::OnGetLiveZovuData(const std::string& audience, const std::string& money,
    const std::string& relation, const std::string& newfans)
{
    VLOG_INFO("OnGetLiveZovuData %s %s %s %s", audience.c_str(), money.c_str(), relation.c_str(), newfans.c_str());
    // Captured by value, because the parameters are references that may be gone by the time the
    // main thread runs this.
    toMain([=](VMRoomWebClientDelegate& d) { d.OnGetLiveZovuData(audience, money, relation, newfans); });
}

void VMRoomWebClientManager::OnLiveZovuIntimacyNotify(uint32_t intimacy)
{
    VLOG_INFO("OnLiveZovuIntimacyNotify %u", intimacy);
    toMain([intimacy](VMRoomWebClientDelegate& d) { d.OnLiveZovuIntimacyNotify(intimacy); });
}

void VMRoomWebClientManager::OnConnetAborted()
{
    onMain([](VMRoomWebClientManager& self) { self.OnConnetAbortedPart(); });
}

void VMRoomWebClientManager::OnConnetAbortedPart()
{
    onMain([](VMRoomWebClientManager& self) { self.cancelOutTime(); });
    // The notice goes to the web core's delegate and not to the room's. Nothing here leaves the
    // room, changes the entered flag or starts a reconnection.
    if (auto webDelegate = VMWebClientManager::defaultWebClient().delegate()) {
        VLOG_INFO("OnConnetAbortTip to the web core's screen");
        webDelegate->OnConnetAbortTip();
    }
}

// --- Leaving ------------------------------------------------------------------------------

void VMRoomWebClientManager::LogOutRoom()
{
    setIdleTimerDisabled(false);
    // Reported before the room is torn down, because it reads the logged-in user and clearData
    // below clears data on that same item.
    uploadLoginOutRoomTime();
    std::lock_guard lock(m_logoutRoomLock);
    roomLogOut();
    clearData();
}

void VMRoomWebClientManager::LogOutRoomStart()
{
    VLOG_INFO("自动退出房间");
    setIdleTimerDisabled(false);
    std::lock_guard lock(m_logoutRoomLock);
    // Tested with the lock held, so a LogOutRoom on another thread has either finished or not
    // begun. An entered room is left alone here, and no exit time is reported because no entry
    // was.
    if (!isSuc()) {
        roomLogOut();
        clearData();
    }
}

void VMRoomWebClientManager::roomLogOut()
{
    // Ends the login but keeps the delegate, the current room and the retry counter. Every retry
    // and reconnection runs through here and still needs them; clearData is the step that gives up
    // the delegate and the counter.
    setIsSuc(false);
    setIsOnMic(false);
    setIsApplyMic(false);
    cancelOutTime();
    // Withdraws this object's other delayed calls too, such as a waiting enterRoomPart2, so a room
    // just left is not entered again by an old retry. Whatever should survive has to be queued
    // after this.
    platform::MainLoop::main().cancelPrevious(this);
    VMPromotionManager::defaultManager().stop();
    MediaRoomLink::current()->setIsEnterRoom(false);
    auto current = model::currentRoom();
    IBaseKernel* base = g_pBaseKernel.load();
    // A room whose id does not fit was never logged into.
    const auto roomId = current ? wireId(current->ID, "room id") : std::nullopt;
    if (roomId && base)
        base->Logout(*roomId);
}

void VMRoomWebClientManager::clearData()
{
    setDelegate({});
    messageItem.reset();
    setWillEnterRoom(nullptr);
    setIsSuc(false);
    // The delayed reopening of the gate was withdrawn by roomLogOut, so it is opened directly
    // here; otherwise it could stay closed.
    m_canSendFlower.store(true);
    m_loginNumLimit.store(0);
    m_getRoomIDLimit.store(0);
    if (auto user = model::loggedInUser())
        user->clearData();
}

// --- Reconnecting ----------------------------------------------------------------------

void VMRoomWebClientManager::reConnectionRoom(double seconds)
{
    onMain([seconds](VMRoomWebClientManager& self) { self.reConnectionRoomPart(seconds); });
}

void VMRoomWebClientManager::reConnectionRoomPart(double seconds)
{
    // Comes first for two reasons: it clears the entered flag, without which enterRoomPart2 would
    // return at once, and it withdraws delayed calls, which would include the one queued below.
    roomLogOut();
    const std::string text = localized("EXCEPTION_RECONNECTIONROOM_INFO", "与房间失去连接,稍后重连!");
    // The text is captured by reference, so toDelegateNow must be done with it before this method
    // returns.
    toDelegateNow([&text](VMRoomWebClientDelegate& d) { d.OnExceptionInfo(text, 0); });
    // The users are cleared before OnUserListRefresh, so the screen redraws from the emptied room.
    if (auto current = model::currentRoom())
        current->clearUserData();
    toDelegateNow([](VMRoomWebClientDelegate& d) { d.OnUserListRefresh(); });
    postUserNumChange(1);
    // Seconds become whole milliseconds and any smaller fraction is cut off: 5.0 gives 5000 and
    // 0.25 gives 250.
    const auto delay = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
    afterDelay(delay, "enterRoomPart2", [](VMRoomWebClientManager& self) { self.enterRoomPart2(); });
    // Posted when the attempt has been queued, not when the room has been entered again.
    postRoomReconnection();
}

void VMRoomWebClientManager::postUserNumChange(int32_t value)
{
    (void)value;
    // The notification goes out without the value, so a listener learns only that the number
    // changed.
    platform::NotificationCenter::defaultCenter().post("userNumChange");
}

void VMRoomWebClientManager::postRoomReconnection()
{
    platform::NotificationCenter::defaultCenter().post("RoomLostReConnection");
}

namespace {

// The room-time report of task 1 (room type "0" at entry, "1" at exit): only
// for a user whose phone a task list has shown bound, while that task is not
// finished. The task client is the main thread's; the entry comes on the
// kernel thread and is handed there.
void reportRoomTime(int64_t userId, bool isGuest, const char* roomType)
{
    if (userId == 0 || isGuest)
        return;
    // Only the pointer roomType is copied, and the report may run later on the main thread, so
    // callers must pass text that outlives the call; the literals "0" and "1" do.
    auto report = [userId, roomType] {
        auto& tasks = VMTaskWebClientManager::defaultWebClient();
        if (!tasks.isBandPhone())
            return;
        // Only a task known to be finished stops the report. If the list has no task 1, the report
        // is still sent.
        if (auto task = tasks.getTaskItemWithId(1); task && task->taskFinish == 1)
            return;
        tasks.getTaskReportWithIdRoomType(userId, "1", roomType);
    };
    if (platform::isMainThread())
        report();
    else
        platform::MainLoop::main().post(platform::UserSession::bound(report));
}

} // namespace

void VMRoomWebClientManager::uploadLoginRoomTime()
{
    const auto user = model::loggedInUser();
    // Without a logged-in user the id is 0, for which reportRoomTime sends nothing.
    reportRoomTime(user ? user->ID : 0, user && user->isGuest, "0");
}

void VMRoomWebClientManager::uploadLoginOutRoomTime()
{
    // Left after the session ended (the room screen hears the log-out a
    // moment later), the logged-in item has lost its id or is the next
    // user's: the time is reported for the user who asked for the room, and
    // for nobody when no room of that session was asked for.
    if (platform::UserSession::endedSince(m_roomSession.load())) {
        if (const int64_t asker = m_roomUserId.load(); asker != 0)
            reportRoomTime(asker, m_roomUserIsGuest.load(), "1");
        return;
    }
    const auto user = model::loggedInUser();
    reportRoomTime(user ? user->ID : 0, user && user->isGuest, "1");
}
