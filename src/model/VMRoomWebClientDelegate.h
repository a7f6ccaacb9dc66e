// The room screen as the room client's delegate: every room event the room
// service reports to the screens. All methods are optional (empty here). Most
// arrive on the main thread; the owner-login result, avsAndMicReady,
// OnBeginSpeak and OnApplicationWillEnterForeground arrive on the room kernel's
// thread, OnGetGiftListSuc on the thread that delivered the gift catalogue.
// The room client holds one delegate without owning it (the registry below)
// and reads it again at delivery time, so a screen that is gone receives
// nothing. The data items use the registry too (private messages).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class VMAVSInfoItem;
class VMBaseMessageItem;
class VMGiftItem;
class VMUserItem;

class VMRoomWebClientDelegate {
public:
    using Message = std::shared_ptr<VMBaseMessageItem>;

    virtual ~VMRoomWebClientDelegate() = default;

    // Where the room client's behaviour depends on whether the screen answers
    // a method (only "OnLoginRoomSucc"), it asks here; a screen that wants it
    // says so. The live-room screen also answers isKindOfClass for
    // "VMDirectSeedingCtrl".
    virtual bool respondsToSelector(std::string_view selector) const { (void)selector; return false; }
    virtual bool isKindOfClass(std::string_view className) const { (void)className; return false; }

    // --- Entering, leaving and the anchor's own room --------------------------------
    virtual void OnstopSpeaker() {}
    virtual void avsAndMicReady() {}                                              // kernel thread
    virtual void avsAuthFailed() {}
    virtual void OnLiveZovuOwnerLoginSucceed(int64_t userId) { (void)userId; }    // kernel thread
    virtual void OnLiveZovuOwnerLoginFail(int64_t userId, int32_t error, const std::string& reason)  // kernel thread
    {
        (void)userId; (void)error; (void)reason;
    }
    virtual void OnGetLiveZovuData(const std::string& audience, const std::string& money, const std::string& relation,
        const std::string& newfans)
    {
        (void)audience; (void)money; (void)relation; (void)newfans;
    }
    virtual void OnLoginRoomSucc() {}
    // reason is absent when the server gave none.
    virtual void OnLoginRoomFailed(int32_t code, const std::optional<std::string>& reason) { (void)code; (void)reason; }
    virtual void OnNeedInputRoomPassword() {}
    virtual void OnExceptionInfo(const std::string& info, int32_t type) { (void)info; (void)type; }
    virtual void OnLiveZovuIntimacyNotify(uint32_t intimacy) { (void)intimacy; }

    // --- Awards -----------------------------------------------------------------------
    virtual void OnAwardPropInfo(const nlohmann::json& list) { (void)list; }
    virtual void OnAwardPropInfoGiftItem(const nlohmann::json& list, const std::shared_ptr<VMGiftItem>& gift)
    {
        (void)list; (void)gift;
    }
    virtual void OnAwardBIGsurpriseInfo(const nlohmann::json& info) { (void)info; }
    virtual void onAwardListBroadcast(const nlohmann::json& list, int64_t userId, const std::string& userName,
        int32_t giftId)
    {
        (void)list; (void)userId; (void)userName; (void)giftId;
    }

    // --- Audience -----------------------------------------------------------------------
    virtual void OnUserInfoRefresh(int64_t userId) { (void)userId; }
    virtual void newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user) { (void)user; }
    virtual void OnUserLeave(int64_t userId) { (void)userId; }
    virtual void OnUserEnter(int64_t userId) { (void)userId; }
    virtual void OnUserListRefresh() {}
    virtual void OnManageUserResult(int64_t userId, int32_t type, const std::string& result)
    {
        (void)userId; (void)type; (void)result;
    }
    virtual void OnUserHermitStateChanged(int64_t userId) { (void)userId; }
    virtual void OnUserInfoChanged(const std::shared_ptr<VMUserItem>& user) { (void)user; }
    virtual void OnUserGeneralInfo(const Message& item, int32_t type) { (void)item; (void)type; }
    virtual void OnUserBeOperatedNotify(int64_t managerId, int64_t userId, int32_t opType, const std::string& describe)
    {
        (void)managerId; (void)userId; (void)opType; (void)describe;
    }
    virtual void OnSellerNotify(int64_t userId, bool isNewUser) { (void)userId; (void)isNewUser; }
    virtual void OnPeerNotify() {}
    virtual void OnApplicationWillEnterForeground() {}                            // kernel thread

    // --- Mics -----------------------------------------------------------------------------
    virtual void OnSpeakerList() {}
    virtual void OnMicList(const nlohmann::json& list) { (void)list; }
    virtual void OnMicOrderList() {}
    virtual void OnAVSChangedType() {}
    virtual void OnApplyMicRs(uint8_t micIndex) { (void)micIndex; }
    virtual void OnBeginSpeak(uint8_t micIndex) { (void)micIndex; }                // kernel thread
    virtual void OnStopSpeak() {}
    virtual void OnApplyWatchVipRS(int64_t userId, int64_t speakerId, int32_t micIndex, int32_t result)
    {
        (void)userId; (void)speakerId; (void)micIndex; (void)result;
    }
    virtual void OnVipCancleWatching(int64_t ownerId, int64_t watcherId) { (void)ownerId; (void)watcherId; }
    // A media server's round-trip time changed (the item holds the new one).
    virtual void OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avsInfoItem) { (void)avsInfoItem; }

    // --- Chat, broadcasts and loudspeaker ----------------------------------------------
    virtual void OnBroadCast() {}
    virtual void OnChatVerifyCode(const std::string& url) { (void)url; }
    virtual void OnLoudSpeakerNotify() {}
    virtual void OnPublicChatNotify(Message item) { (void)item; }
    virtual void OnPrivateChatNotify(Message item) { (void)item; }
    virtual void OnLoudSpeakerMessageNotify(Message item) { (void)item; }
    virtual void OnLoudSpeakerResult(int32_t result, const std::string& reason) { (void)result; (void)reason; }
    virtual void OnSendChatResult(int32_t result) { (void)result; }

    // --- Gifts, balance, likes and levels ------------------------------------------------
    virtual void OnFireWorksNotify(Message item) { (void)item; }
    virtual void OnBalanceNotify() {}
    virtual void OnSendGiftResult(int32_t result) { (void)result; }
    virtual void savePhotosAlbumSuc(bool saved) { (void)saved; }
    virtual void OnGiftExtension(const std::shared_ptr<VMGiftItem>& gift) { (void)gift; }
    virtual void OnRunwayMessageNotify(Message item) { (void)item; }
    virtual void OnGetGiftListSuc() {}
    virtual void OnSendLikeNotify(int64_t userId) { (void)userId; }
    virtual void OnLiveZovuMoneyChageNotify(const std::string& money) { (void)money; }
    virtual void OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId, const std::string& userName,
        int32_t baseLevel, int32_t level, int64_t exp, int32_t effect)
    {
        (void)type; (void)userId; (void)userName; (void)baseLevel; (void)level; (void)exp; (void)effect;
    }

    // --- Red packets and lucky cards -----------------------------------------------------
    // The service's "result" as it stands; an error passes its "code" and
    // "result" as they stand, both null when the request failed.
    virtual void OnExamineHongBaoSucceed(const nlohmann::json& info) { (void)info; }
    virtual void OnExamineHongBaoErrorCode(const nlohmann::json& code, const nlohmann::json& message)
    {
        (void)code; (void)message;
    }
    virtual void OnGetHongBaoSucceed(const nlohmann::json& info) { (void)info; }
    virtual void OnGetHongBaoErrorCode(const nlohmann::json& code, const nlohmann::json& message)
    {
        (void)code; (void)message;
    }
    virtual void OnGetXingYunKaSucceed(const nlohmann::json& info) { (void)info; }
    virtual void OnGetXingYunKaErrorCode(const nlohmann::json& code, const nlohmann::json& message)
    {
        (void)code; (void)message;
    }
    virtual void OnExamineUserIDInfo(const nlohmann::json& info) { (void)info; }
    virtual void OnExamineUserIDErrorCode(int32_t code, const std::string& message) { (void)code; (void)message; }
    virtual void OnHongBaocountDownInfo(const std::string& text, int64_t count) { (void)text; (void)count; }
    virtual void OnHongBaoIDInfo(const nlohmann::json& info) { (void)info; }

    // The room client's current delegate; null when none is set or it is gone.
    // Any thread; read it at delivery time.
    static std::shared_ptr<VMRoomWebClientDelegate> roomClientDelegate();
    static void setRoomClientDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate);
};
