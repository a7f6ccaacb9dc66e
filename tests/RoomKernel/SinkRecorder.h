// A host for the record-family and push tests: runs the kernel's tasks at
// once from SwitchThread (as the room service does) and writes every media,
// value-added, notice and push sink call as one line of text, with the thread
// it came on. Sink calls come on the kernel's network thread; the test thread
// waits for them with bounds.
#pragma once

#include "RoomKernel/interface/ISdkKernel.h"
#include "RoomKernel/interface/ISdkProcess.h"
#include "support/EventLog.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Joins the process interface and the four sinks in one object, so that a single log keeps the
// calls of the different families in one sequence. It owns neither the kernel nor any array or
// record passed to a sink method, and because the kernel holds pointers into it, it has to stay
// alive as long as the kernel may still call it.
class SinkRecorder : public ISdkProcess,
                     public IBaseProcess,
                     public IMediaProcess,
                     public IValueAddedProcess,
                     public IMpsProcess {
public:
    // bytes: the raw text of a pushed message.
    using Event = test_support::LoggedEvent;

    // Only binds the reference: it does not start the kernel or register the recorder with it, so
    // that has to happen elsewhere.
    explicit SinkRecorder(ISdkKernel& arKernel) : m_rKernel(arKernel) {}

    // The first event whose text starts with aPrefix, waiting for it; empty
    // when none came in time.
    Event WaitFor(const std::string& aPrefix, std::chrono::milliseconds aTimeout = std::chrono::seconds(5));
    // Takes no timeout, unlike WaitFor. Since the calls come from another thread, a test that
    // expects an event first waits for it and then counts; counting alone could run too early.
    size_t Count(const std::string& aPrefix) const;
    // Returned by value, so the caller can go through the list while further calls are being
    // logged.
    std::vector<std::string> Texts() const;

    // ISdkProcess
    bool GetInterface(int32_t aiId, void** appInterface) override;
    // The tasks run on whichever thread calls this, with no hand-over to the test thread, which is
    // why the test has to wait for their effects.
    void SwitchThread() override { m_rKernel.RunTasks(); }

    // IBaseProcess
    void OnLoginSucc(uint32_t aiToken, int32_t aiRoomState, int64_t ai64RoomProperty, const char* apTopic,
                     const char* apSalutatory, const char* apRoomPassword) override;
    void OnChatMessage(uint8_t abyType, int64_t ai64FromUserId, int64_t ai64ToUserId, const char* apMood,
                       const char* apControl, const char* apContent) override;
    void OnLiveZovuOwnerLogin(int64_t ai64UserId, int8_t acError, int32_t aiToken, const char* apReason) override;
    void OnGetLiveZovuData(const char* apText1, const char* apText2, const char* apText3,
                           const char* apText4) override;
    // aiCount is the number of entries in apUsers; with zero the array is not read and the line
    // holds just the count and the last flag.
    void OnUserDataEx(const RKN_STRU_USER_DATA_EX* apUsers, uint32_t aiCount, uint8_t abyIsLast) override;
    void OnUserEnter(const RKN_STRU_USER_ENTER* apUsers, uint32_t aiCount, uint8_t abyIsLast) override;
    void OnLiveZovuOwnerLoginReady(int32_t aiError) override;
    void OnLiveZovuGetVideoPushURL(const char* apUrl, uint8_t abyMicIndex) override;
    void OnLiveZovuGetVideoPullURL(const char* apUrl, uint8_t abyMicIndex) override;
    void OnLiveZovuIntimacyNotify(int32_t aiIntimacy) override;
    // apUsers may be null when aiCount is zero, and the logged line says which of the two came.
    void OnLiveZovuUserList(PRKN_LIVESHOW_STRU_USER_INFO apUsers, int32_t aiCount) override;
    // Reads one user through the pointer without a check, so it must not be null.
    void OnLiveZovuUserEnter(PRKN_LIVESHOW_STRU_USER_INFO apUser) override;
    void OnLiveZovuGetVideoPullURLList(const RKN_STRU_PULL_URL* apUrls, int32_t aiCount) override;
    // apTexts points to aiCount strings, none of which may be null.
    void OnLiveZovuRoomBroadcast(const char* const* apTexts, int32_t aiCount) override;

    // IMediaProcess
    void OnMicOrderList(const int64_t* apUserIds, uint16_t awCount) override;
    // awCount gives the number of entries; an empty list still logs a line, "OnMicList 0", so a
    // test can wait for it.
    void OnMicList(const RKN_STRU_MIC_ITEM* apMics, uint16_t awCount) override;
    void OnSpeakerList(PRKN_STRU_SPEAKER_INFO apSpeakers, uint16_t awCount) override;
    void OnApplyMicRs(uint8_t abyMicIndex) override;
    void OnBeginSpeak(uint8_t abyMicIndex) override;
    // The record is read during the call and not kept, so it only has to live until the method
    // returns.
    void OnNotify5330(const STRU_CL_CRS_TWO_IDS<RECORD_ID_MEDIA_REQUEST_A>* apRecord) override;
    void OnNotify5332(uint8_t abyValue, uint64_t ai64Value, int64_t ai64Value2) override;
    void OnNotify5333(const STRU_CL_CRS_TWO_IDS<RECORD_ID_MEDIA_REQUEST_C>* apRecord) override;
    // Needs at least one item, as the first is always read.
    void OnNotify5512(const RKN_STRU_NOTIFY_5512_ITEM* apItems, uint16_t awCount, uint8_t abyValue) override;
    void OnGiveMic(int64_t ai64UserId1, int64_t ai64UserId2) override;
    void OnMicTimeChanged(int64_t ai64UserId, uint8_t abyMicIndex, uint8_t abyMinutes) override;
    void OnNotify5412(int64_t ai64Value, int32_t aiValue) override;
    void OnManageMicStateNotify(int64_t ai64UserId, uint8_t abyMicIndex, uint8_t abyType, bool abState) override;
    void OnNotify5374(int64_t ai64Value, uint8_t abyValue) override;
    void OnAVSChanged(int32_t aiType, uint16_t awCount, PRKN_STRU_AVS_INFO apServers) override;
    // The line starts with the count and the three numbers, although the array comes first in the
    // parameter list.
    void OnMicListJson(PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON apMics, uint16_t awCount, int32_t aiSpRoom, int32_t aiSp,
                       int32_t aiVipExp) override;
    void OnMicListJson2015(PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON apMics, uint16_t awCount, int32_t aiSr, int32_t aiS,
                           int32_t aiV) override;
    void OnNotify5561(int64_t ai64UserId, uint8_t abyValue1, uint8_t abyValue2) override;
    void OnApplyWatchVipRS(int64_t ai64UserId, int64_t ai64SpeakerId, uint8_t abyMicIndex, uint8_t abyResult) override;
    // Needs at least one entry, like OnVipCancleWatching below.
    void OnApplyWatchVipRQ(const RKN_STRU_APPLY_WATCH_VIP* apApplies, uint16_t awCount) override;
    void OnVipCancleWatching(const RKN_STRU_VIP_WATCHER* apWatchers, uint16_t awCount) override;

    // IValueAddedProcess
    void OnSendGiftResult(uint8_t abyResult, int64_t ai64Value, int32_t aiValue, const char* apText,
                          int32_t aiValue2) override;
    void OnGiftNotify(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName,
                      int32_t aiUseCount, int32_t aiPackMark, int32_t aiPackBeginNumber, int32_t aiPackUseNumber,
                      int32_t aiReceiverCount) override;
    void OnGiftNotifyEx(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName,
                        int32_t aiUseCount, int32_t aiPackMark, int32_t aiPackBeginNumber, int32_t aiPackUseNumber,
                        int32_t aiReceiverCount, const char* apText1, const char* apText2, uint8_t abySecret,
                        const char* apGreetings) override;
    // The longest of the three gift calls: its first thirteen parameters match those of
    // OnGiftNotifyEx in type and order, so an edit to one parameter list usually concerns the
    // other too.
    void OnOffLineGiftNotify(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName,
                             int32_t aiUseCount, int32_t aiPackMark, int32_t aiPackBeginNumber,
                             int32_t aiPackUseNumber, int32_t aiReceiverCount, const char* apText1,
                             const char* apText2, uint8_t abySecret, const char* apGreetings,
                             int32_t aiGiftType) override;
    // The record must not be null: its fields are read directly.
    void OnNotify5528(const STRU_CRS_CL_GIFT_NOTIFY_5528_ID* apRecord) override;
    void OnNotify5589(const STRU_CL_CRS_GIFT_AWARD_EX* apRecord) override;
    void OnBalanceNotify(int64_t ai64Balance) override;
    void OnNotify5531(uint8_t abyValue, const char* apText) override;
    void OnNotify5530(const STRU_CL_CRS_LOUDSPEAKER_ID* apRecord) override;
    void OnLoudSpeaker(const STRU_CRS_CL_LOUDSPEAKER_EX_ID* apRecord) override;
    // Here the count stands before the array it belongs to, unlike in most of the media calls
    // above.
    void OnAwardPropNotify(int32_t aiMark, int64_t ai64UserId, const char* apUserName, int32_t aiGiftId,
                           int32_t aiValue, int32_t aiCount, PRKN_STRU_AWARD_EXTRA_DATA apAwards) override;
    void OnAwardPropInfo(int32_t aiValue, int64_t ai64UserId, const char* apUserName, int32_t aiValue2,
                         int32_t aiValue3, int32_t aiCount, const int64_t* apValues) override;
    void OnNotify5536(int64_t ai64Value, const char* apText, int32_t aiValue1, int32_t aiValue2,
                      int64_t ai64Value2) override;
    void OnFireWorksNotify(int64_t ai64UserId, const char* apUserName, int32_t aiGiftId, int32_t aiCount,
                           int64_t ai64Gain, const char* apText) override;
    void OnSendLikeNotify(int64_t ai64UserId) override;
    void OnLiveZovuMoneyChageNotify(const STRU_CRS_CL_MONEY_CHANGE_JSON* apRecord) override;
    void OnLiveZovuLevelExpChangeNotify(uint16_t awType, int64_t ai64UserId, const char* apUserName,
                                        int32_t aiBaseLevel, int32_t aiLevel, int64_t ai64Experience,
                                        uint16_t awEffect) override;
    void OnAwardPropNotifyJson(int64_t ai64FromId, const char* apFromName, int64_t ai64ToId, const char* apToName,
                               int32_t aiGiftId, const char* apGiftName, int32_t aiTimes, const char* apBalance,
                               const char* apPrizeValue) override;

    // IMpsProcess
    void OnMpsNotify(uint8_t abyTextType, const char* apText) override;

private:
    // The one way into the log for the sink methods. aBytes stays empty except for OnMpsNotify,
    // which passes the pushed message in it.
    void Add(std::string aText, std::string aBytes = {});

    // Used by SwitchThread alone. It is a plain reference, so the kernel must outlive the last
    // such call.
    ISdkKernel& m_rKernel;
    // Filled on the kernel's thread and read on the test's. The recorder takes no lock of its own
    // around it, so the locking and the waiting are left to EventLog.
    test_support::EventLog m_oLog;
};
