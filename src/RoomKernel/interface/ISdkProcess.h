// What the room-server kernel calls on its host: ISdkProcess hands out the
// sinks (100 base, 200 media, 300 value-added, 400 push) and is told when
// tasks wait; the sinks receive every room event and pushed message. The
// kernel never owns or deletes them. GetInterface runs on the thread that
// calls ISdkKernel::SetProcess, SwitchThread on the thread that posted work,
// and every sink operation inside ISdkKernel::RunTasks, in arrival order (in
// this program the kernel's network thread). Every pointer argument is valid
// only during the call. Sink operations do nothing unless overridden.
#pragma once

#include <cstdint>

#include "RoomKernel/interface/RKNSinkStructs.h"
#include "RoomKernel/records/RoomRecordId.h"

// Unlike the sinks below, both operations are pure, so a host class must define them. The sink
// travels as void*, which loses its type: a class that derives from several sinks should convert
// itself to the asked interface before storing it, because the base parts of one object lie at
// different addresses.
class ISdkProcess {
public:
    // Stores the sink for the id into *appInterface (null first); true when
    // there is one.
    virtual bool GetInterface(int32_t aiId, void** appInterface) = 0;
    // Tasks wait: the host must make ISdkKernel::RunTasks run.
    virtual void SwitchThread() = 0;

protected:
    // Protected and not virtual, so deleting through this interface does not compile; the object's
    // lifetime stays with the host. The sinks below follow the same rule.
    ~ISdkProcess() = default;
};

// Each operation has an empty body, so a host overrides just the events it wants. That also means
// an override whose parameters differ slightly compiles as a new function and is not called;
// marking it override turns such a slip into a compile error.
class IBaseProcess {
public:
    enum { INTERFACE_ID = 100 };

    virtual void OnConnetAborted() {}
    virtual void OnLoginSucc(uint32_t aiToken, int32_t aiRoomState, int64_t ai64RoomProperty, const char* apTopic,
                             const char* apSalutatory, const char* apRoomPassword) {}
    virtual void OnLoginFailed(uint8_t abyError, const char* apReason) {}
    virtual void OnLiveZovuOwnerLogin(int64_t ai64UserId, int8_t acError, int32_t aiToken, const char* apReason) {}
    virtual void OnGetLiveZovuData(const char* apText1, const char* apText2, const char* apText3,
                                   const char* apText4) {}
    virtual void OnVisitorUserInfo(int64_t ai64UserId, const char* apNickName, uint16_t awPhotoNum) {}
    // The user and the name it points to are locals of the calling handler, so copying the struct
    // alone is not enough: the name's bytes must be copied as well.
    virtual void OnUserRecordNotify(PRKN_STRU_USER_RECORD apUser) {}
    virtual void OnUserLeave(int64_t ai64UserId, uint8_t abyType, const char* apReason) {}
    // An empty list arrives as a null apUsers with awCount 0, so test the count before touching
    // the first element.
    virtual void OnUserRecordList(PRKN_STRU_USER_RECORD apUsers, uint16_t awCount) {}
    virtual void OnFlowerFrom(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiFlowerIndex) {}
    virtual void OnChatMessage(uint8_t abyType, int64_t ai64FromUserId, int64_t ai64ToUserId, const char* apMood,
                               const char* apControl, const char* apContent) {}
    // Receives the broadcasts that hold no verification address. One that holds such an address
    // goes to OnChatVerifyCode instead, so a line reaches one of the two and not both.
    virtual void OnBroadCast(int64_t ai64Value, const char* apText, uint16_t awValue) {}
    // Gets just the address cut out of the broadcast line, from its fixed beginning up to the next
    // apostrophe, or to the end of the text when there is none.
    virtual void OnChatVerifyCode(const char* apUrl) {}
    virtual void OnUserBeOperatedNotify(int64_t ai64ManagerId, int64_t ai64UserId, uint8_t abyOperation,
                                        const char* apDescription) {}
    // Two records end here. The one with the lock passes a password, the lock byte and abyEnabled
    // 1; the one with only the texts passes a null password and 0 for both bytes. Check abyEnabled
    // or the pointer before reading the password, and do not take abyLocked 0 as an unlocked room
    // when abyEnabled is 0.
    virtual void OnRoomPropertyChangedNotify(int64_t ai64Value, const char* apTopic, const char* apSalutatory,
                                             const char* apPassword, uint8_t abyLocked, uint8_t abyEnabled) {}
    virtual void OnNotify5424(const STRU_CRS_CL_TEXT_PAIR_LISTS_ID* apRecord) {}
    // Sent just for answers that carry the kernel's own user id; apItems is null when awCount is
    // 0. The same holds for OnNotify5388.
    virtual void OnNotify5386(uint16_t awCount, const RKN_STRU_NOTIFY_5386_ITEM* apItems) {}
    virtual void OnNotify5388(uint16_t awCount, const RKN_STRU_NOTIFY_5388_ITEM* apItems) {}
    // The property type is a signed 16-bit number in the record and is converted to unsigned, so
    // -1 would arrive as 65535. Any value other than 0 arrives as true.
    virtual void OnRoomStateChangedNotify(int64_t ai64Value, uint16_t awPropertyType, bool abValue) {}
    virtual void OnUserHermitStateChanged(int64_t ai64UserId, bool abHidden) {}
    // The items and their texts belong to the decoded record, and pItems is null when byCount is
    // 0. Keeping the data means copying each text, not just the item array.
    virtual void OnUserInfoChanged(const RKN_STRU_USER_INFO_CHANGED* apInfo) {}
    // The id is that of the sender; the notice is passed on only when it is addressed to the
    // kernel's own user.
    virtual void OnUserGeneralInfo(int64_t ai64UserId, uint16_t awType) {}
    virtual void OnNotify5533(int64_t ai64Value, int32_t aiValue) {}
    // ai64Value is joined from two 32-bit halves of the record. abBelow32Bits is true when the
    // upper half is 0: halves 5 and 0 give 5 and true, halves 5 and 1 give 4294967301 and false.
    virtual void OnNotify5540(int64_t ai64UserId, int64_t ai64Value, int32_t aiValue, bool abNewUser,
                              bool abBelow32Bits) {}
    // aiLevel is between 1 and 5; notices with another level are dropped before the call.
    virtual void OnPeerNotify(int64_t ai64UserId, int32_t aiLevel, bool abNewUser) {}
    virtual void OnSellerNotify(int64_t ai64UserId, bool abNewUser) {}
    // The requester, the management type of the request, the server's result (0 done), its description.
    virtual void OnManageUserResult(int64_t ai64UserId, int8_t acType, int8_t acResult, const char* apText) {}
    // Despite the name, the list holds decoded items and no JSON text. Its pItems is null when
    // iCount is 0.
    virtual void OnGiftListJson(const RKN_STRU_SMALL_ITEM_LIST* apList) {}
    virtual void OnUserDataEx(const RKN_STRU_USER_DATA_EX* apUsers, uint32_t aiCount, uint8_t abyIsLast) {}
    virtual void OnUserEnter(const RKN_STRU_USER_ENTER* apUsers, uint32_t aiCount, uint8_t abyIsLast) {}
    virtual void OnBroadCastWithMuLocationID(int32_t aiLocationId, const char* apContent, int32_t aiTemplateId) {}
    virtual void OnLiveZovuOwnerLoginReady(int32_t aiError) {}
    virtual void OnLiveZovuGetVideoPushURL(const char* apUrl, uint8_t abyMicIndex) {}
    virtual void OnLiveZovuGetVideoPullURL(const char* apUrl, uint8_t abyMicIndex) {}
    virtual void OnLiveZovuIntimacyNotify(int32_t aiIntimacy) {}
    virtual void OnLiveZovuUserList(PRKN_LIVESHOW_STRU_USER_INFO apUsers, int32_t aiCount) {}
    virtual void OnLiveZovuUserEnter(PRKN_LIVESHOW_STRU_USER_INFO apUser) {}
    virtual void OnLiveZovuGetVideoPullURLList(const RKN_STRU_PULL_URL* apUrls, int32_t aiCount) {}
    virtual void OnLiveZovuRoomBroadcast(const char* const* apTexts, int32_t aiCount) {}

protected:
    ~IBaseProcess() = default;
};

// The array arguments carry no end mark, so the count passed beside them is the only bound. As in
// the base sink, operations left alone do nothing.
class IMediaProcess {
public:
    enum { INTERFACE_ID = 200 };

    virtual void OnMicOrderList(const int64_t* apUserIds, uint16_t awCount) {}
    // This item type differs from the one of the two JSON lists below: state and length are
    // unsigned here and signed there, and the speak time has 32 bits here and 64 there. Code
    // shared between the lists has to convert field by field.
    virtual void OnMicList(const RKN_STRU_MIC_ITEM* apMics, uint16_t awCount) {}
    virtual void OnSpeakerList(PRKN_STRU_SPEAKER_INFO apSpeakers, uint16_t awCount) {}
    virtual void OnApplyMicRs(uint8_t abyMicIndex) {}
    virtual void OnBeginSpeak(uint8_t abyMicIndex) {}
    // The record id is a template argument, so this record and the one of OnNotify5333 are
    // unrelated types even though they share a template; a pointer to one does not convert to the
    // other.
    virtual void OnNotify5330(const STRU_CL_CRS_TWO_IDS<RECORD_ID_MEDIA_REQUEST_A>* apRecord) {}
    virtual void OnNotify5332(uint8_t abyValue, uint64_t ai64Value, int64_t ai64Value2) {}
    virtual void OnNotify5333(const STRU_CL_CRS_TWO_IDS<RECORD_ID_MEDIA_REQUEST_C>* apRecord) {}
    // The item type is only declared in the headers included here. A sink that indexes the array
    // or reads a field must include the type's definition, or the code does not compile.
    // OnApplyWatchVipRQ and OnVipCancleWatching need the same.
    virtual void OnNotify5512(const RKN_STRU_NOTIFY_5512_ITEM* apItems, uint16_t awCount, uint8_t abyValue) {}
    virtual void OnGiveMic(int64_t ai64UserId1, int64_t ai64UserId2) {}
    virtual void OnMicTimeChanged(int64_t ai64UserId, uint8_t abyMicIndex, uint8_t abyMinutes) {}
    virtual void OnNotify5412(int64_t ai64Value, int32_t aiValue) {}
    virtual void OnManageMicStateNotify(int64_t ai64UserId, uint8_t abyMicIndex, uint8_t abyType, bool abState) {}
    virtual void OnNotify5374(int64_t ai64Value, uint8_t abyValue) {}
    virtual void OnAVSChanged(int32_t aiType, uint16_t awCount, PRKN_STRU_AVS_INFO apServers) {}
    virtual void OnMicListJson(PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON apMics, uint16_t awCount, int32_t aiSpRoom,
                               int32_t aiSp, int32_t aiVipExp) {}
    // Separate from OnMicListJson, and neither default body calls the other, so a host that wants
    // both lists must override both, even if they lead to one function.
    virtual void OnMicListJson2015(PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON apMics, uint16_t awCount, int32_t aiSr,
                                   int32_t aiS, int32_t aiV) {}
    virtual void OnNotify5561(int64_t ai64UserId, uint8_t abyValue1, uint8_t abyValue2) {}
    virtual void OnApplyWatchVipRS(int64_t ai64UserId, int64_t ai64SpeakerId, uint8_t abyMicIndex,
                                   uint8_t abyResult) {}
    virtual void OnApplyWatchVipRQ(const RKN_STRU_APPLY_WATCH_VIP* apApplies, uint16_t awCount) {}
    virtual void OnVipCancleWatching(const RKN_STRU_VIP_WATCHER* apWatchers, uint16_t awCount) {}

protected:
    ~IMediaProcess() = default;
};

// Several operations take a pointer to a whole record whose type is only declared here, so a sink
// that reads its fields needs the record's own header.
class IValueAddedProcess {
public:
    enum { INTERFACE_ID = 300 };

    virtual void OnSendGiftResult(uint8_t abyResult, int64_t ai64Value, int32_t aiValue, const char* apText,
                                  int32_t aiValue2) {}
    virtual void OnGiftNotify(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName,
                              int32_t aiUseCount, int32_t aiPackMark, int32_t aiPackBeginNumber,
                              int32_t aiPackUseNumber, int32_t aiReceiverCount) {}
    // The three gift operations do not fall back on one another: a host that overrides only
    // OnGiftNotify sees nothing of what arrives here or in OnOffLineGiftNotify.
    virtual void OnGiftNotifyEx(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId,
                                const char* apGiftName, int32_t aiUseCount, int32_t aiPackMark,
                                int32_t aiPackBeginNumber, int32_t aiPackUseNumber, int32_t aiReceiverCount,
                                const char* apText1, const char* apText2, uint8_t abySecret,
                                const char* apGreetings) {}
    virtual void OnOffLineGiftNotify(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId,
                                     const char* apGiftName, int32_t aiUseCount, int32_t aiPackMark,
                                     int32_t aiPackBeginNumber, int32_t aiPackUseNumber, int32_t aiReceiverCount,
                                     const char* apText1, const char* apText2, uint8_t abySecret,
                                     const char* apGreetings, int32_t aiGiftType) {}
    virtual void OnNotify5528(const STRU_CRS_CL_GIFT_NOTIFY_5528_ID* apRecord) {}
    virtual void OnNotify5589(const STRU_CL_CRS_GIFT_AWARD_EX* apRecord) {}
    virtual void OnBalanceNotify(int64_t ai64Balance) {}
    virtual void OnNotify5531(uint8_t abyValue, const char* apText) {}
    virtual void OnNotify5530(const STRU_CL_CRS_LOUDSPEAKER_ID* apRecord) {}
    virtual void OnLoudSpeaker(const STRU_CRS_CL_LOUDSPEAKER_EX_ID* apRecord) {}
    virtual void OnAwardPropNotify(int32_t aiMark, int64_t ai64UserId, const char* apUserName, int32_t aiGiftId,
                                   int32_t aiValue, int32_t aiCount, PRKN_STRU_AWARD_EXTRA_DATA apAwards) {}
    virtual void OnAwardPropInfo(int32_t aiValue, int64_t ai64UserId, const char* apUserName, int32_t aiValue2,
                                 int32_t aiValue3, int32_t aiCount, const int64_t* apValues) {}
    virtual void OnNotify5536(int64_t ai64Value, const char* apText, int32_t aiValue1, int32_t aiValue2,
                              int64_t ai64Value2) {}
    virtual void OnFireWorksNotify(int64_t ai64UserId, const char* apUserName, int32_t aiGiftId, int32_t aiCount,
                                   int64_t ai64Gain, const char* apText) {}
    virtual void OnSendLikeNotify(int64_t ai64UserId) {}
    virtual void OnLiveZovuMoneyChageNotify(const STRU_CRS_CL_MONEY_CHANGE_JSON* apRecord) {}
    virtual void OnLiveZovuLevelExpChangeNotify(uint16_t awType, int64_t ai64UserId, const char* apUserName,
                                                int32_t aiBaseLevel, int32_t aiLevel, int64_t ai64Experience,
                                                uint16_t awEffect) {}
    virtual void OnAwardPropNotifyJson(int64_t ai64FromId, const char* apFromName, int64_t ai64ToId,
                                       const char* apToName, int32_t aiGiftId, const char* apGiftName,
                                       int32_t aiTimes, const char* apBalance, const char* apPrizeValue) {}

protected:
    ~IValueAddedProcess() = default;
};

class IMpsProcess {
public:
    enum { INTERFACE_ID = 400 };
    // The values for abyTextType in OnMpsNotify, which tell the encoding of the pushed bytes.
    // GB18030 extends GBK, so a GB18030 decoder reads ordinary GBK text too, but not the reverse.
    enum { TEXT_UTF8 = 0, TEXT_GB18030 = 1, TEXT_GBK = 2 };

    // The type is a plain byte, not the enum, so a sink should have an answer for values beyond 2.
    // The text has to be converted by its type before it is shown or mixed with text in another
    // encoding.
    virtual void OnMpsNotify(uint8_t abyTextType, const char* apText) {}

protected:
    ~IMpsProcess() = default;
};
