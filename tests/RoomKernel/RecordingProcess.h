// A host for kernel tests: answers SwitchThread by running the kernel's tasks
// at once (as the room service does) unless told to hold them, and records
// every sink call as one line of text with the thread it came on. Sink calls
// come on the kernel's network thread; the test thread waits for them.
#pragma once

#include "RoomKernel/interface/ISdkKernel.h"
#include "RoomKernel/interface/ISdkProcess.h"
#include "support/EventLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordingProcess : public ISdkProcess, public IBaseProcess, public IMediaProcess, public IValueAddedProcess {
public:
    using Event = test_support::LoggedEvent;

    explicit RecordingProcess(ISdkKernel& arKernel) : m_rKernel(arKernel) {}

    // While held, SwitchThread only counts; the test runs the tasks itself.
    void SetHold(bool abHold) { m_bHold.store(abHold); }
    int SwitchCount() const { return m_iSwitches.load(); }
    // Sinks that GetInterface hands out (all three by default).
    void SetOffered(bool abBase, bool abMedia, bool abValueAdded);

    // Events so far, and bounded waits for them.
    std::vector<Event> Events() const;
    std::vector<std::string> Texts() const;
    // Waits until an event starting with aPrefix has arrived; that event's text.
    std::string WaitFor(const std::string& aPrefix, std::chrono::milliseconds aTimeout = std::chrono::seconds(5));
    bool WaitForCount(const std::string& aPrefix, size_t aiCount,
                      std::chrono::milliseconds aTimeout = std::chrono::seconds(5));
    size_t Count(const std::string& aPrefix) const;
    std::thread::id ThreadOf(const std::string& aPrefix) const;
    std::thread::id SwitchThreadId() const;

    // ISdkProcess
    bool GetInterface(int32_t aiId, void** appInterface) override;
    void SwitchThread() override;

    // IBaseProcess
    void OnConnetAborted() override;
    void OnLoginSucc(uint32_t aiToken, int32_t aiRoomState, int64_t ai64RoomProperty, const char* apTopic,
                     const char* apSalutatory, const char* apRoomPassword) override;
    void OnLoginFailed(uint8_t abyError, const char* apReason) override;
    void OnVisitorUserInfo(int64_t ai64UserId, const char* apNickName, uint16_t awPhotoNum) override;
    void OnUserRecordNotify(PRKN_STRU_USER_RECORD apUser) override;
    void OnUserLeave(int64_t ai64UserId, uint8_t abyType, const char* apReason) override;
    void OnUserRecordList(PRKN_STRU_USER_RECORD apUsers, uint16_t awCount) override;
    void OnFlowerFrom(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiFlowerIndex) override;
    void OnChatMessage(uint8_t abyType, int64_t ai64FromUserId, int64_t ai64ToUserId, const char* apMood,
                       const char* apControl, const char* apContent) override;
    void OnBroadCast(int64_t ai64Value, const char* apText, uint16_t awValue) override;
    void OnChatVerifyCode(const char* apUrl) override;
    void OnUserBeOperatedNotify(int64_t ai64ManagerId, int64_t ai64UserId, uint8_t abyOperation,
                                const char* apDescription) override;
    void OnRoomPropertyChangedNotify(int64_t ai64Value, const char* apTopic, const char* apSalutatory,
                                     const char* apPassword, uint8_t abyLocked, uint8_t abyEnabled) override;
    void OnNotify5424(const STRU_CRS_CL_TEXT_PAIR_LISTS_ID* apRecord) override;
    void OnNotify5386(uint16_t awCount, const RKN_STRU_NOTIFY_5386_ITEM* apItems) override;
    void OnNotify5388(uint16_t awCount, const RKN_STRU_NOTIFY_5388_ITEM* apItems) override;
    void OnRoomStateChangedNotify(int64_t ai64Value, uint16_t awPropertyType, bool abValue) override;
    void OnUserHermitStateChanged(int64_t ai64UserId, bool abHidden) override;
    void OnUserInfoChanged(const RKN_STRU_USER_INFO_CHANGED* apInfo) override;
    void OnUserGeneralInfo(int64_t ai64UserId, uint16_t awType) override;
    void OnNotify5533(int64_t ai64Value, int32_t aiValue) override;
    void OnNotify5540(int64_t ai64UserId, int64_t ai64Value, int32_t aiValue, bool abNewUser,
                      bool abBelow32Bits) override;
    void OnPeerNotify(int64_t ai64UserId, int32_t aiLevel, bool abNewUser) override;
    void OnSellerNotify(int64_t ai64UserId, bool abNewUser) override;
    void OnManageUserResult(int64_t ai64UserId, int8_t acType, int8_t acResult, const char* apText) override;
    void OnGiftListJson(const RKN_STRU_SMALL_ITEM_LIST* apList) override;
    void OnBroadCastWithMuLocationID(int32_t aiLocationId, const char* apContent, int32_t aiTemplateId) override;

    // IValueAddedProcess
    void OnBalanceNotify(int64_t ai64Balance) override;

private:
    void Add(std::string aText);

    ISdkKernel& m_rKernel;
    std::atomic<bool> m_bHold { false };
    std::atomic<int> m_iSwitches { 0 };
    bool m_bOfferBase = true;
    bool m_bOfferMedia = true;
    bool m_bOfferValueAdded = true;
    test_support::EventLog m_oLog;
    mutable std::mutex m_oMutex;  // m_oSwitchThread
    std::thread::id m_oSwitchThread;
};
