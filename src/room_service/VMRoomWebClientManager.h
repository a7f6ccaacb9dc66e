// The room client: the one object through which the screens use the
// room-server kernel and through which the kernel's events reach the screens.
// It binds itself to the kernel once (createRoomObject), enters and leaves
// rooms, sends the room requests, and turns the sinks' events into room state
// (the logged-in user's current room) and delegate calls.
//
// Threads: the screens call it on the main thread; the sinks call its event
// handlers on the kernel's network thread, synchronously inside RunTasks; its
// data queue runs chat and hand-off work. Delegate calls go to the main thread
// (queued, never waited for) except the few the delegate's header marks as
// kernel-thread calls. Timers (login time-out, retries, reconnection) are
// delayed calls of the main loop aimed at this object.
//
// It is not a room: the room's lists live in VMCurrentRoomItem, which has its
// own locks. The log-out lock is the client's only lock.
#pragma once

#include "foundation/VMWebClientHTTPDelegate.h"
#include "model/VMRoomWebClientDelegate.h"
#include "platform/CallbackScope.h"
#include "platform/OperationQueue.h"
#include "platform/UserSession.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class NSObjectXX;
class VMAVSInfoItem;
class VMCurrentRoomItem;
class VMCurrentUserItem;
class VMGiftItem;
class VMHotUserItem;
class VMMessageItem;
class VMRoomItem;
class VMRoomSendChatMessageOperation;
class VMUserItem;
struct RKN_STRU_AUDIO_CONFIG;
struct RKN_STRU_AUDIO_INFO;
struct RKN_STRU_AVS_INFO;
struct RKN_STRU_VIDEO_CONFIG;
struct RKN_STRU_VIDEO_INFO;

class VMRoomWebClientManager : public std::enable_shared_from_this<VMRoomWebClientManager>,
                               public VMWebClientHTTPDelegate {
public:
    // --- Creation and lifetime (4.101) -------------------------------------------
    // The one room client, created on first use; null after delelteWebClient.
    static std::shared_ptr<VMRoomWebClientManager> defaultWebClient();
    static void delelteWebClient();
    // Tests: a fresh client in place of the stored one (the old one's pending
    // timers are withdrawn).
    static std::shared_ptr<VMRoomWebClientManager> replaceWebClientForTesting();
    // The client as the kernel's sinks reach it: none once the user's session
    // in which its room was entered has ended. A log-out ends the session a
    // moment before the room is left, and the network thread goes on handing
    // over what it read; such a record is dropped here, before any handler
    // writes it into whoever is logged in by then. While the answer is held,
    // what the handler hands on (to the main thread, a queue, a delay)
    // belongs to the room's session, so a log-out in the middle of a record
    // drops it as well, where it would have become the next user's.
    class Record {
    public:
        Record() = default;
        Record(std::shared_ptr<VMRoomWebClientManager> client, platform::UserSession::Generation session)
            : m_client(std::move(client))
        {
            m_work.emplace(session);
        }
        explicit operator bool() const { return m_client != nullptr; }
        VMRoomWebClientManager* operator->() const { return m_client.get(); }
        VMRoomWebClientManager& operator*() const { return *m_client; }

    private:
        std::shared_ptr<VMRoomWebClientManager> m_client;
        std::optional<platform::UserSession::WorkOf> m_work;
    };
    static Record recordClient();

    VMRoomWebClientManager();
    ~VMRoomWebClientManager() override;
    VMRoomWebClientManager(const VMRoomWebClientManager&) = delete;
    VMRoomWebClientManager& operator=(const VMRoomWebClientManager&) = delete;

    void initBase();

    // --- Kernel binding ---------------------------------------------------------------
    // Binds the client to the kernel once per process: the process object as
    // sink, the interfaces 100 to 400, Init with "2.45.390", 0 and 160.
    void createRoomObject();
    // The logged-in user to the kernel for the next login; nothing before the binding.
    void setUserInfo();
    // Runs the kernel's queued work on the calling thread (the kernel thread).
    void switchTheard();
    // The push connection of an account login, for the kernel's user; one
    // that stands is closed first (it is logged in as whoever came before).
    // Closed again when the session ends.
    void ConnectMps();
    void closeConnectMPS();
    bool modifyUserInfoWithType(int32_t type, const std::string& value);
    bool isExistChar(const std::string& text) const;
    bool isHasWrongInfo(const std::string& text) const;
    void enterRoomTest();
    void loginRoomTest() {}

    // --- Delegate -----------------------------------------------------------------------
    std::shared_ptr<VMRoomWebClientDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate);

    // --- Entering and leaving (4.103), main thread ------------------------------
    bool liveZovuUserLoginRoom(const nlohmann::json& room);
    void liveZovuLoginRoom(const nlohmann::json& room);
    // The server of the list whose "isp" is the carrier's number, else the first; null for none.
    nlohmann::json getOptimalIPInfo(const nlohmann::json& servers) const;
    void liveZovuOwnerLogin(std::shared_ptr<VMRoomItem> room, const nlohmann::json& ipInfo);
    bool loginRoom(std::shared_ptr<VMRoomItem> room);
    void enterRoom();
    void enterRoomWithPassword(const std::string& password);
    void enterRoomPart2();
    void enterRoomPart3();
    void loginRoomOutTime();
    void loginRoomOutTimePart();
    void cancelOutTime();
    void onGetRoomLoginInfoFailed(const std::string& text);
    // A room the server cannot be asked for: code 2 with the entry's failure text.
    void reportEntryRefused();
    void LiveZovuOwnerLoginReady();
    void GetLiveZovuData();
    void LogOutRoom();
    void LogOutRoomStart();
    void roomLogOut();
    void clearData();
    void reConnectionRoom(double seconds);
    void reConnectionRoomPart(double seconds);
    void postUserNumChange(int32_t value);
    void postRoomReconnection();
    void uploadLoginRoomTime();
    void uploadLoginOutRoomTime();

    // --- Sending in a room (4.104), caller's thread ------------------------------
    // The result of what the client could not send or enter: no network, or
    // no room connection left to send it on.
    static constexpr int32_t kNoNetwork = 1001;
    int32_t SendChatID(int64_t targetId, const std::string& content, int32_t chatType);
    int32_t SendChat(int64_t chatType, int64_t targetId, const std::string& content, bool isPublic);
    // False when the kernel did not take the line (no room connection, or a
    // record it refused). Otherwise settled(client, delivered) is called once
    // later on the chat queue while the client lives: true once the room
    // server's TCP has acknowledged the line, false when the connection ended
    // first.
    using ChatSettled = platform::BoundCall<void(VMRoomWebClientManager& client, bool delivered)>;
    bool sendChatPart(int64_t chatType, int64_t targetId, const std::string& mood, const std::string& content,
        const std::string& control, ChatSettled settled);
    void sendChatResult(int32_t result);
    int32_t SendFlowerWithToID(int64_t targetId, int32_t index);
    int32_t SendFlowerWithToID(int64_t targetId);
    void openSendFlower();
    int32_t SendLoudSpeaker(int32_t type, const std::string& control, const std::string& content);
    void sendLiveZovuGiftToUser(int64_t receiverId, int64_t giftId, const std::string& giftName, int32_t count);
    void sendGiftZovuSelf(int64_t receiverId, int64_t giftId, const std::string& giftName, int32_t count);
    void SendLike();
    int32_t liveZovuManageUserWithUserID(int64_t targetId, int32_t type, int32_t otherParam, const std::string& text);
    int32_t manageUserWithUserID(const std::shared_ptr<VMUserItem>& target, int32_t type, int32_t otherParam,
        const std::string& text);
    void changeHermitState(bool hermit);
    int32_t applyMic();
    bool manageMicWithUserID(int64_t userId, int32_t type, int32_t micIndex);
    bool insertMicOrderWithUserID(int64_t userId, int32_t position);
    bool stopSpeak();
    int32_t sendSpeakerInfoWithIndex(int32_t micIndex);
    void UserCloseVipWatchingID(int64_t watcherId, int32_t micIndex);
    void ApplyWatchVipRQ(int64_t userId);

    // --- Login results, kernel thread (4.103) ------------------------------------
    void OnLoginSuccWithToken(int32_t token, int32_t roomState, int64_t roomProperty, const std::string& topic,
        const std::string& salutatory, const std::string& roomPsw);
    void OnLoginFailed(int32_t code, const std::optional<std::string>& reason);
    void OnVisitorUserInfo(int64_t userId, const std::string& nickName, int32_t photoNum);
    void OnLiveZovuOwnerLogin(int64_t userId, int32_t error, uint32_t token, const std::optional<std::string>& reason);
    void OnLiveZovuOwnerLoginReady(int32_t error);
    void OnGetLiveZovuData(const std::string& audience, const std::string& money, const std::string& relation,
        const std::string& newfans);
    void OnLiveZovuIntimacyNotify(uint32_t intimacy);
    void OnConnetAborted();
    // Main-thread halves.
    void OnLoginRoomSucc();
    void OnConnetAbortedPart();

    // --- Received chat, broadcasts, loudspeaker (4.106), kernel thread -----------
    void OnFlowerFrom(int64_t fromId, int64_t toId, int32_t flowerIndex);
    void addFlowerMessageItemWithFromID(int64_t fromId, int64_t toId, int32_t flowIndex);
    void OnChatMessage(int32_t type, int64_t fromId, int64_t toId, const std::string& mood,
        const std::string& control, const std::string& content);
    void OnBroadCast(int64_t castId, const std::string& castContent);
    void OnBroadCastWithMuLocationID(int32_t locationId, const std::string& content, int32_t templateId);
    void OnChatVerifyCode(const std::string& url) { (void)url; }
    void OnLoudSpeakerID(int64_t userId, const std::optional<std::string>& nickName, int32_t type,
        const std::optional<std::string>& control, const std::string& content);
    void OnLoudSpeakerResult(int32_t result, const std::optional<std::string>& reason);

    // --- Audience (4.107), kernel thread ---------------------------------------------
    void OnLiveZovuUserEnter(int64_t userId, const std::string& nickName, int32_t photoNum, uint32_t userLevelBase,
        uint32_t userLevel, uint32_t anchorLevelBase, uint32_t anchorLevel, bool isRobot, uint32_t state,
        int32_t power, uint32_t loginSource, uint32_t sex, bool isLast, bool isInit);
    void OnUserEnter(int64_t userId, const std::string& nickName, int32_t photoNum, int32_t power, int32_t userState,
        int32_t voiceState, int32_t flag, bool isLast);
    void OnUserDataEx(int64_t userId, int32_t peerLevel, int32_t vipLevel, int32_t seller, int32_t applaudCount,
        int32_t babyCount, int32_t masterCount, int32_t wealthGodCount, int32_t flag, int32_t professionType,
        int32_t professionTypeLevel, int32_t professionGrowValue, bool isLast);
    void OnUserLeave(int64_t userId, int32_t type, const std::string& reason);
    void OnUserInfoChanged(int64_t userId, int32_t type, const std::string& value);
    void OnUserHermitStateChanged(int64_t userId, bool hermitState);
    void OnUserGeneralInfo(int64_t userId, int32_t type);
    void OnManageUserResult(int64_t userId, int32_t type, int32_t result, const std::string& description);
    // The management result to the screen, on the main thread; any thread.
    void manageUserResult(int64_t userId, int32_t type, const std::string& result);
    void OnUserBeOperatedNotify(int64_t managerId, int64_t userId, int32_t opType, const std::string& describe);
    void OnRoomPropertyChangedNotify(int64_t roomId, const std::string& topic, const std::string& salutatory,
        const std::string& extPassword, bool extLocked, bool extEnabled);
    void OnRoomStateChangedNotify(int64_t roomId, int32_t propType, bool value);
    void OnPeerNotify(int64_t userId, int32_t peerLevel, bool isNewUser) { (void)userId; (void)peerLevel; (void)isNewUser; }
    void OnSellerNotify(int64_t userId, bool isNewUser) { (void)userId; (void)isNewUser; }

    // --- Mics, speakers and the mic queue (4.108), kernel thread ------------------
    void OnMicOrderList(const int64_t* userIds, uint16_t count);
    void OnMicItem(int32_t micIndex, bool supportVideo, int32_t micState, int32_t timeLen, int32_t timeLenM,
        int64_t managerUserID, int64_t speakTime, const RKN_STRU_AUDIO_CONFIG& audioConfig,
        const RKN_STRU_VIDEO_CONFIG& videoConfig, int32_t screenType);
    void OnMicCount();
    void OnDstUserID(int64_t dstUserId, int64_t speakerId, int32_t micIndex, const RKN_STRU_VIDEO_INFO& videoInfo,
        const RKN_STRU_AUDIO_INFO& audioInfo);
    void OnSpeakerList();
    void OnApplyMicRs(uint8_t micIndex);
    void OnBeginSpeak(uint8_t micIndex);
    void OnGiveMic(int64_t value, int64_t userId) { (void)value; (void)userId; }
    void OnMicTimeChanged(int64_t userId, int32_t micIndex, int32_t minute);
    void OnManageMicStateNotify(int64_t userId, int32_t micIndex, int32_t type, bool state);
    void OnAVSChangedType(int32_t type, uint16_t count, const RKN_STRU_AVS_INFO* avsList);
    void OnApplyWatchVipRS(int64_t userId, int64_t speakerId, int32_t micIndex, int32_t result);
    void OnVipCancleWatching(int64_t ownerId, int64_t watcherId);
    // A media server's new round-trip time (any thread), to the delegate on the main thread.
    void OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avsInfoItem);

    // --- Gifts, awards, likes, balance, levels (4.109), kernel thread ---------------
    void OnSendGiftResult(int32_t result, int64_t userId, int32_t giftId, const std::string& giftName, int32_t count);
    void OnGiftNotifyWithFromId(int64_t fromId, const std::optional<std::string>& fromName, int64_t toId,
        const std::optional<std::string>& toName, int64_t giftId, const std::string& giftName, int32_t useCount,
        int32_t packBeginNum, int32_t recvCount, int32_t packMark, bool isBigGift, bool isSecret);
    void OnOffLineGiftNotifyWithFromId(int64_t fromId, const std::optional<std::string>& fromName, int64_t toId,
        const std::optional<std::string>& toName, int64_t giftId, const std::string& giftName, int32_t useCount,
        int32_t packBeginNum, int32_t recvCount, int32_t packMark, bool isBigGift, bool isSecret, bool type);
    void OnBalanceNotify(int64_t balance);
    void OnAwardBIGsurprise(const nlohmann::json& info);
    void OnAwardInfoPropList(const nlohmann::json& list, int32_t packMark, int64_t userId, const std::string& userName,
        int32_t giftId);
    void OnAwardPropInfo(int32_t packMark, int64_t userId, const std::string& userName, int32_t giftId,
        int32_t maxTimes, int32_t multiple, int32_t times);
    void OnAwardPropInfoPropList(const nlohmann::json& list, int64_t userId, const std::string& userName,
        int32_t giftId);
    void OnFireWorksNotify(int64_t userId, const std::string& userName, int32_t giftId, int32_t useCount,
        int64_t gainPoint);
    void OnSendLikeNotify(int64_t userId);
    void OnLiveZovuMoneyChageNotify(const std::string& money);
    void OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId, const std::string& userName, int32_t baseLevel,
        int32_t level, int64_t exp, int32_t effect);
    void OnMpsNotifyWithData(const std::optional<std::string>& text);
    // The gift's extension to the screen, at once on the calling thread.
    void OnGiftExtension(const std::shared_ptr<VMGiftItem>& gift);
    // An award's text line ("恭喜您中奖了:" and each multiple and times) of the
    // pack the mark names: to the partner of that pack when the room knows him,
    // else kept until he is known; the list with its gift to the screen.
    void OnAwardPropList(const nlohmann::json& list, int32_t packMark, int64_t giftItemID);
    // The first kept award line of that pack mark; null when none.
    std::shared_ptr<VMMessageItem> messageItemWithGiftPackMark(int32_t packMark) const;
    // Main-thread halves: "BalanceChange" and the delegate; the account
    // service's delegate; the level dictionary to the delegate.
    void OnBalanceNotify();
    void OnZORPUserBalance();
    // A credit pushed by the server names only its gain, which the balance
    // service may already have counted: the balance is asked for again and
    // its answer (the newest) is what is kept, then both screens are told.
    void refreshBalanceAfterCredit();
    void onLiveZovuLevelExp(const nlohmann::json& dic);
    // A gift notice's thresholds: the runway banner, and the public chat line
    // (many gifts, a dear pack, or the logged-in user at either end).
    static bool isRunwayGift(int32_t useCount, double price);
    static bool isPublicGiftLine(int32_t useCount, double price, bool involvesMe);
    // The balance credit of an own award (multiple x times x price); nothing
    // when it is not a positive amount that fits 64 bits.
    static std::optional<int64_t> awardCredit(int32_t multiple, int32_t times, double price);

    // --- Gift catalogue (4.105) -------------------------------------------------------
    // The live list: the cached copy at once, the fresh one when it comes.
    void LiveZovuGiftList();
    // The classic list of the current room, asked on the main thread.
    void GiftList();
    void GiftListPart2();
    // Applies a catalogue text (main thread; other threads hand it there); an
    // empty or unreadable one asks again 30 s later (the classic list, or the
    // live list for getLiveZovuGiftResult).
    void getGiftListResult(const std::string& text);
    void getLiveZovuGiftResult(const std::string& text);
    // The classic road's answers, main thread.
    void receiveData(const platform::Notification& notif) override;
    void receiveErro(const platform::Notification& notif) override;
    static std::string liveGiftListURL();
    static std::string classicGiftListURL(int64_t roomId);
    static std::string dynamicGiftListURL(int64_t roomId);
    static std::string secondGiftListURL();
    // A service host setting: the user defaults' key, else the Info key, else
    // the built-in default; plain http only for loopback hosts; ends in "/".
    static std::string serviceHost(const char* key, const char* fallback);

    // --- Red packets (4.110) --------------------------------------------------------------
    // The status query (after a room login), the grab and the lucky-card draw;
    // the answers reach the delegate on the main thread.
    void examineHongBao();
    void getHongBaoWithBoon_id(const std::string& boonId);
    void getXingYunKaWithBoon_id(const std::string& boonId, const std::string& segId);

    // --- Fields ---------------------------------------------------------------------------
    std::shared_ptr<VMRoomItem> willEnterRoom() const;
    void setWillEnterRoom(std::shared_ptr<VMRoomItem> room);
    bool isSuc() const { return m_isSuc.load(); }
    void setIsSuc(bool value) { m_isSuc.store(value); }
    bool isOnMic() const { return m_isOnMic.load(); }
    void setIsOnMic(bool value) { m_isOnMic.store(value); }
    bool isApplyMic() const { return m_isApplyMic.load(); }
    void setIsApplyMic(bool value) { m_isApplyMic.store(value); }
    bool canSendFlower() const { return m_canSendFlower.load(); }
    int32_t loginNumLimit() const { return m_loginNumLimit.load(); }
    bool isLoginRoom() const { return m_isLoginRoom; }
    void setIsLoginRoom(bool value) { m_isLoginRoom = value; }
    bool isQueryAvsSuc() const { return m_isQueryAvsSuc.load(); }
    void setIsQueryAvsSuc(bool value) { m_isQueryAvsSuc.store(value); }
    std::shared_ptr<VMHotUserItem> currentHotUserItem;   // nothing sets it
    std::shared_ptr<VMMessageItem> messageItem;           // nothing reads it
    platform::OperationQueue& dataProcessQueue() { return *m_dataProcessQueue; }
    // The serial queue of chat and loudspeaker lines (tests wait on it).
    platform::OperationQueue& chatQueue() { return *m_chatQueue; }

    // --- Seams ------------------------------------------------------------------------
    // The network probe the entries ask (VMUitily's examineNetWorkStatus unless
    // a test set another): 0 is no network.
    void setNetworkProbe(std::function<int32_t()> probe);
    int32_t examineNetWorkStatus() const;

    // --- Delivery helpers -----------------------------------------------------------
    // Each belongs to the user's session it is called in: once that session
    // has ended, what it would deliver or run is dropped (a line or a
    // reconnection of the last user's room never reaches the next user).
    // Runs fn with the delegate on the main thread, read there; nothing when none.
    void toMain(std::function<void(VMRoomWebClientDelegate&)> fn);
    // Runs fn with the delegate now, on the calling thread (the kernel-thread calls).
    void toDelegateNow(const std::function<void(VMRoomWebClientDelegate&)>& fn);
    // As toMain, one pass of the main loop later (the pass public lines take).
    void toMainOnALaterPass(std::function<void(VMRoomWebClientDelegate&)> fn);
    // A line for the public chat list, on a later pass of the main loop.
    void OnPublicChatNotify(std::shared_ptr<VMBaseMessageItem> item);
    void OnPrivateChatNotify(std::shared_ptr<VMBaseMessageItem> item);
    // The screens read every user's item on the main thread, without a
    // lock: a record's change to an item the room holds is made there,
    // queued behind what the records before it sent there and ahead of what
    // the records after it send. A user's item still being filled, before
    // the room holds it, is filled where it is made. Any thread.
    void changeUser(const std::shared_ptr<VMUserItem>& user, std::function<void(VMUserItem&)> change);
    // A change to the logged-in user's own item (as he is now), made on the main thread as above.
    void changeMe(std::function<void(const std::shared_ptr<VMCurrentUserItem>&)> change);
    // Runs fn on the main thread while this client still exists.
    void onMain(std::function<void(VMRoomWebClientManager&)> fn);
    // Runs fn on the main thread after delay, withdrawn by cancelPrevious(key).
    void afterDelay(std::chrono::milliseconds delay, std::string key,
        std::function<void(VMRoomWebClientManager&)> fn);

    // A room or gift id as the room server's 32-bit field carries it; nothing,
    // with a warning naming what, when it does not fit (it is never cut).
    static std::optional<int32_t> wireId(int64_t id, const char* what);

private:
    // True when the text was a catalogue and the room took it (main thread only).
    bool applyGiftList(const std::string& text, bool retryLive);
    // The gift pictures of the catalogue's first category into the image cache.
    void prefetchGiftImages();
    void queueChat(std::shared_ptr<VMRoomSendChatMessageOperation> operation);
    // fn on the data or chat queue, as its maker bound it: the client's own
    // steps bind through its scope, so they end with it and with the session.
    void queueData(platform::BoundCall<void()> fn);
    void queueChatWork(platform::BoundCall<void()> fn);
    // The room's records belong from now on to the session of the work
    // running now (ofThisWork: a login sent by a session's step off the main
    // thread is that session's even if it has ended since): a room login is
    // about to go out.
    void noteRoomSession();
    static std::string localized(const char* key, const char* defaultText);

    // Serial: what it hands to the screen keeps the order it was queued in.
    std::unique_ptr<platform::OperationQueue> m_dataProcessQueue;
    std::shared_ptr<NSObjectXX> m_balanceApi;  // main thread only
    // Received and sent chat and loudspeaker lines, one at a time, so they
    // reach the kernel and the screen in the order they came.
    std::unique_ptr<platform::OperationQueue> m_chatQueue;
    mutable std::mutex m_fieldLock;                  // willEnterRoom, network probe
    std::shared_ptr<VMRoomItem> m_willEnterRoom;
    std::function<int32_t()> m_networkProbe;
    std::atomic<bool> m_isSuc{false};
    std::atomic<bool> m_canSendFlower{true};
    std::atomic<int32_t> m_loginNumLimit{0};
    std::atomic<int32_t> m_getRoomIDLimit{0};
    bool m_isLoginRoom = true;
    std::atomic<bool> m_isOnMic{false};
    std::atomic<bool> m_isApplyMic{false};
    std::mutex m_logoutRoomLock;
    mutable std::mutex m_awardLock;
    // Award lines waiting for the user of their pack mark.
    std::vector<std::shared_ptr<VMMessageItem>> m_awardMessageList;
    std::atomic<bool> m_isQueryAvsSuc{false};
    // The session of the room last asked for (recordClient).
    std::atomic<platform::UserSession::Generation> m_roomSession{platform::UserSession::current()};
    // The session whose login opened the push connection.
    std::atomic<platform::UserSession::Generation> m_mpsSession{platform::UserSession::current()};
    // Who asked for that room (guest or not): the room time is his, also when
    // the room is left after his session ended. Noted where the room is
    // asked for (the swipe asks off the main thread), read on the main thread.
    std::atomic<int64_t> m_roomUserId{0};
    std::atomic<bool> m_roomUserIsGuest{false};
    // Between the first record of a mic list and its end.
    std::atomic<bool> m_micListInProgress{false};
    // What the client fetches for every user in turn (the live gift
    // catalogue): it ends with the client, not with a session.
    platform::CallbackScope m_publicWork{platform::CallbackScope::outlivesSessions};
    // Last, so it goes first: the delayed steps it binds and what the kernel's
    // sinks hand back end with the client and with the session they were made in.
    platform::CallbackScope m_scope;
};
