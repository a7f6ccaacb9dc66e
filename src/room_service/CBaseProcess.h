// The base sink (interface 100): login results, users, chat, broadcasts,
// notices and the live room's addresses. Each operation converts the kernel's
// C values and calls the room client; the push and pull addresses are handled
// here. Kernel thread, one call at a time; stateless. Every pointer argument
// is used only during the call.
#pragma once

#include "RoomKernel/interface/ISdkProcess.h"

// CRoomProcess holds this sink by value, and its GetInterface hands the address out as an
// IBaseProcess, so the kernel calls these overrides through that interface. The signatures have to
// stay equal to the interface's; override turns a mismatch into a compile error. Single events
// come as plain values and texts, lists as a pointer with a count.
class CBaseProcess : public IBaseProcess {
public:
    void OnConnetAborted() override;
    // Topic, salutatory and password share one type, so a swapped pair still compiles; only the
    // order tells them apart.
    void OnLoginSucc(uint32_t aiToken, int32_t aiRoomState, int64_t ai64RoomProperty, const char* apTopic,
                     const char* apSalutatory, const char* apRoomPassword) override;
    // The error byte is unsigned here but signed in OnLiveZovuOwnerLogin: the bits 0xFF read as
    // 255 here and as -1 there.
    void OnLoginFailed(uint8_t abyError, const char* apReason) override;
    void OnLiveZovuOwnerLogin(int64_t ai64UserId, int8_t acError, int32_t aiToken, const char* apReason) override;
    void OnGetLiveZovuData(const char* apText1, const char* apText2, const char* apText3,
                           const char* apText4) override;
    void OnVisitorUserInfo(int64_t ai64UserId, const char* apNickName, uint16_t awPhotoNum) override;
    void OnUserLeave(int64_t ai64UserId, uint8_t abyType, const char* apReason) override;
    void OnFlowerFrom(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiFlowerIndex) override;
    void OnChatMessage(uint8_t abyType, int64_t ai64FromUserId, int64_t ai64ToUserId, const char* apMood,
                       const char* apControl, const char* apContent) override;
    void OnBroadCast(int64_t ai64Value, const char* apText, uint16_t awValue) override;
    void OnChatVerifyCode(const char* apUrl) override;
    void OnUserBeOperatedNotify(int64_t ai64ManagerId, int64_t ai64UserId, uint8_t abyOperation,
                                const char* apDescription) override;
    // The three texts keep the order of OnLoginSucc. The two flags are bytes, not bool, so a
    // nonzero value other than 1 is possible.
    void OnRoomPropertyChangedNotify(int64_t ai64Value, const char* apTopic, const char* apSalutatory,
                                     const char* apPassword, uint8_t abyLocked, uint8_t abyEnabled) override;
    void OnRoomStateChangedNotify(int64_t ai64Value, uint16_t awPropertyType, bool abValue) override;
    void OnUserHermitStateChanged(int64_t ai64UserId, bool abHidden) override;
    void OnUserInfoChanged(const RKN_STRU_USER_INFO_CHANGED* apInfo) override;
    void OnUserGeneralInfo(int64_t ai64UserId, uint16_t awType) override;
    void OnPeerNotify(int64_t ai64UserId, int32_t aiLevel, bool abNewUser) override;
    void OnSellerNotify(int64_t ai64UserId, bool abNewUser) override;
    void OnManageUserResult(int64_t ai64UserId, int8_t acType, int8_t acResult, const char* apText) override;
    // The count is unsigned, as in OnUserEnter, while the OnLiveZovu lists take a signed one.
    void OnUserDataEx(const RKN_STRU_USER_DATA_EX* apUsers, uint32_t aiCount, uint8_t abyIsLast) override;
    void OnUserEnter(const RKN_STRU_USER_ENTER* apUsers, uint32_t aiCount, uint8_t abyIsLast) override;
    void OnBroadCastWithMuLocationID(int32_t aiLocationId, const char* apContent, int32_t aiTemplateId) override;
    void OnLiveZovuOwnerLoginReady(int32_t aiError) override;
    void OnLiveZovuGetVideoPushURL(const char* apUrl, uint8_t abyMicIndex) override;
    void OnLiveZovuIntimacyNotify(int32_t aiIntimacy) override;
    // A signed count can be negative, so the index of a loop over it must be signed too: compared
    // with a uint32_t index, -1 becomes 4294967295.
    void OnLiveZovuUserList(PRKN_LIVESHOW_STRU_USER_INFO apUsers, int32_t aiCount) override;
    void OnLiveZovuUserEnter(PRKN_LIVESHOW_STRU_USER_INFO apUser) override;
    void OnLiveZovuGetVideoPullURLList(const RKN_STRU_PULL_URL* apUrls, int32_t aiCount) override;
    // An array of text pointers: the array and an element in it can be null independently of each
    // other.
    void OnLiveZovuRoomBroadcast(const char* const* apTexts, int32_t aiCount) override;
};
