/*
 * Turns the callbacks it receives into lines of text, so that tests can compare a whole call as
 * one string. GetInterface hands out the process interfaces that are switched on, and SwitchThread
 * runs the kernel's tasks on the calling thread unless they are held back. A callback formats its
 * arguments at once and passes the line through Add to the shared log, keeping none of the
 * pointers it was given. Tests then search that log by the start of a line, so method names and
 * labels are part of what they rely on. The log is used without a lock here, while m_oMutex guards
 * the remembered thread id.
 */
#include "RecordingProcess.h"

#include "RoomKernel/records/RoomUserRecords.h"

#include <sstream>

namespace {

// Building a std::string from a null pointer is undefined, so null gets its own text. That also
// keeps it apart from an empty string, which prints as nothing.
std::string Text(const char* p) { return p == nullptr ? "(null)" : std::string(p); }

} // namespace

// The flags are read when GetInterface is called, so a change affects later queries and does not
// take back a pointer already handed out.
void RecordingProcess::SetOffered(bool abBase, bool abMedia, bool abValueAdded)
{
    m_bOfferBase = abBase;
    m_bOfferMedia = abMedia;
    m_bOfferValueAdded = abValueAdded;
}

// The output is cleared first, so an unknown id or an interface that is switched off gives null
// and false. appInterface itself must not be null.
bool RecordingProcess::GetInterface(int32_t aiId, void** appInterface)
{
    *appInterface = nullptr;
    // The cast picks the base part of this object before the type is lost in the void pointer.
    // With several bases their addresses can differ, so storing plain this would break the
    // caller's cast back.
    if (aiId == IBaseProcess::INTERFACE_ID && m_bOfferBase) *appInterface = static_cast<IBaseProcess*>(this);
    if (aiId == IMediaProcess::INTERFACE_ID && m_bOfferMedia) *appInterface = static_cast<IMediaProcess*>(this);
    if (aiId == IValueAddedProcess::INTERFACE_ID && m_bOfferValueAdded)
        *appInterface = static_cast<IValueAddedProcess*>(this);
    return *appInterface != nullptr;
}

// Notes the call, then runs the waiting tasks right here, so callbacks made by those tasks happen
// on the thread that called.
void RecordingProcess::SwitchThread()
{
    // Counted even when tasks are held, so a test can see that a switch was asked for.
    ++m_iSwitches;
    {
        // The inner block releases the mutex before RunTasks. A task that came back to
        // SwitchThread or SwitchThreadId on this thread would otherwise lock a non-recursive mutex
        // twice.
        std::lock_guard<std::mutex> lock(m_oMutex);
        m_oSwitchThread = std::this_thread::get_id();
    }
    // While the hold is set this call runs nothing, and the tasks need another call to RunTasks.
    if (!m_bHold.load()) m_rKernel.RunTasks();
}

// Only the text is passed on, so the thread found in an Event is filled in by the log and not by
// the callback.
void RecordingProcess::Add(std::string aText) { m_oLog.add(std::move(aText)); }

std::vector<RecordingProcess::Event> RecordingProcess::Events() const { return m_oLog.events(); }

std::vector<std::string> RecordingProcess::Texts() const { return m_oLog.texts(); }

// An empty result means that nothing matched in time. It can't be confused with a callback's line,
// since those start with the method name.
std::string RecordingProcess::WaitFor(const std::string& aPrefix, std::chrono::milliseconds aTimeout)
{
    const auto found = m_oLog.waitFor(aPrefix, aTimeout);
    return found ? found->text : std::string();
}

bool RecordingProcess::WaitForCount(const std::string& aPrefix, size_t aiCount, std::chrono::milliseconds aTimeout)
{
    return m_oLog.waitForCount(aPrefix, aiCount, aTimeout);
}

size_t RecordingProcess::Count(const std::string& aPrefix) const { return m_oLog.count(aPrefix); }

// Gives the thread of the first matching event and does not wait, so call it after WaitFor. With
// no match the result is a default id, which equals that of no running thread. rfind with position
// 0 is a plain "starts with" test: "OnNotify53" fits both OnNotify5386 and OnNotify5388, and the
// earlier one wins.
std::thread::id RecordingProcess::ThreadOf(const std::string& aPrefix) const
{
    for (const Event& e : m_oLog.events())
        if (e.text.rfind(aPrefix, 0) == 0) return e.thread;
    return {};
}

// Gives the most recent caller of SwitchThread. The lock is needed because that call may come from
// another thread than the test's.
std::thread::id RecordingProcess::SwitchThreadId() const
{
    std::lock_guard<std::mutex> lock(m_oMutex);
    return m_oSwitchThread;
}

// The logged name repeats the spelling of the method, so a search prefix has to use it as well.
void RecordingProcess::OnConnetAborted() { Add("OnConnetAborted"); }

void RecordingProcess::OnLoginSucc(uint32_t aiToken, int32_t aiRoomState, int64_t ai64RoomProperty,
                                   const char* apTopic, const char* apSalutatory, const char* apRoomPassword)
{
    std::ostringstream s;
    s << "OnLoginSucc token=" << aiToken << " state=" << aiRoomState << " property=" << ai64RoomProperty
      << " topic=" << Text(apTopic) << " salutatory=" << Text(apSalutatory) << " password=" << Text(apRoomPassword);
    Add(s.str());
}

// std::to_string promotes the byte to int, so error 3 is logged as "3" and not as a control
// character.
void RecordingProcess::OnLoginFailed(uint8_t abyError, const char* apReason)
{
    Add("OnLoginFailed error=" + std::to_string(abyError) + " reason=" + Text(apReason));
}

void RecordingProcess::OnVisitorUserInfo(int64_t ai64UserId, const char* apNickName, uint16_t awPhotoNum)
{
    Add("OnVisitorUserInfo id=" + std::to_string(ai64UserId) + " nick=" + Text(apNickName)
        + " photo=" + std::to_string(awPhotoNum));
}

namespace {
// Shared by the single and the list callback, so a user looks the same in both. The byte fields
// are cast to int because a stream would print them as characters.
std::string UserText(const RKN_STRU_USER_RECORD& u)
{
    std::ostringstream s;
    s << "{id=" << u.i64UserId << " name=" << Text(u.pszName) << " photo=" << u.wPhotoNum << " kind=" << int(u.byKind)
      << " state=" << u.iState << " value=" << u.iValue << " extra=" << int(u.byExtra) << " top=" << int(u.byStateTop)
      << " visitor=" << int(u.byVisitor) << "}";
    return s.str();
}
} // namespace

void RecordingProcess::OnUserRecordNotify(PRKN_STRU_USER_RECORD apUser)
{
    Add("OnUserRecordNotify " + UserText(*apUser));
}

void RecordingProcess::OnUserLeave(int64_t ai64UserId, uint8_t abyType, const char* apReason)
{
    Add("OnUserLeave id=" + std::to_string(ai64UserId) + " type=" + std::to_string(abyType) + " reason="
        + Text(apReason));
}

// A count of 0 logs just "OnUserRecordList count=0" and never reads apUsers. Otherwise apUsers
// must hold awCount records.
void RecordingProcess::OnUserRecordList(PRKN_STRU_USER_RECORD apUsers, uint16_t awCount)
{
    std::string s = "OnUserRecordList count=" + std::to_string(awCount);
    for (uint16_t i = 0; i < awCount; ++i) s.append(" ").append(UserText(apUsers[i]));
    Add(s);
}

void RecordingProcess::OnFlowerFrom(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiFlowerIndex)
{
    Add("OnFlowerFrom from=" + std::to_string(ai64FromUserId) + " to=" + std::to_string(ai64ToUserId)
        + " index=" + std::to_string(aiFlowerIndex));
}

void RecordingProcess::OnChatMessage(uint8_t abyType, int64_t ai64FromUserId, int64_t ai64ToUserId,
                                     const char* apMood, const char* apControl, const char* apContent)
{
    Add("OnChatMessage type=" + std::to_string(abyType) + " from=" + std::to_string(ai64FromUserId) + " to="
        + std::to_string(ai64ToUserId) + " mood=" + Text(apMood) + " control=" + Text(apControl)
        + " content=" + Text(apContent));
}

// The number under "length" is the argument as received, not measured from the text. The prefix
// "OnBroadCast" also fits OnBroadCastWithMuLocationID, so search for "OnBroadCast value=" to get
// this one alone.
void RecordingProcess::OnBroadCast(int64_t ai64Value, const char* apText, uint16_t awValue)
{
    Add("OnBroadCast value=" + std::to_string(ai64Value) + " text=" + Text(apText) + " length="
        + std::to_string(awValue));
}

void RecordingProcess::OnChatVerifyCode(const char* apUrl) { Add("OnChatVerifyCode url=" + Text(apUrl)); }

void RecordingProcess::OnUserBeOperatedNotify(int64_t ai64ManagerId, int64_t ai64UserId, uint8_t abyOperation,
                                              const char* apDescription)
{
    Add("OnUserBeOperatedNotify manager=" + std::to_string(ai64ManagerId) + " user=" + std::to_string(ai64UserId)
        + " op=" + std::to_string(abyOperation) + " text=" + Text(apDescription));
}

void RecordingProcess::OnRoomPropertyChangedNotify(int64_t ai64Value, const char* apTopic, const char* apSalutatory,
                                                   const char* apPassword, uint8_t abyLocked, uint8_t abyEnabled)
{
    Add("OnRoomPropertyChangedNotify value=" + std::to_string(ai64Value) + " topic=" + Text(apTopic)
        + " salutatory=" + Text(apSalutatory) + " password=" + Text(apPassword) + " locked="
        + std::to_string(abyLocked) + " enabled=" + std::to_string(abyEnabled));
}

// Pairs are written as key:value; one after another, so a/1 and b/2 give "a:1;b:2;". An empty list
// leaves nothing after its label.
void RecordingProcess::OnNotify5424(const STRU_CRS_CL_TEXT_PAIR_LISTS_ID* apRecord)
{
    std::string s = "OnNotify5424 title=" + Text(apRecord->szTitle) + " list1=";
    // Wrapping the key in std::string makes the + a string concatenation, as two C strings can't
    // be added.
    for (const auto& p : apRecord->vecList1) s += std::string(p.szKey) + ":" + p.szValue + ";";
    s += " list2=";
    for (const auto& p : apRecord->vecList2) s += std::string(p.szKey) + ":" + p.szValue + ";";
    Add(s);
}

// One item with the values 7, 1 and 2 gives "OnNotify5386 count=1 {7,1,2}".
void RecordingProcess::OnNotify5386(uint16_t awCount, const RKN_STRU_NOTIFY_5386_ITEM* apItems)
{
    std::string s = "OnNotify5386 count=" + std::to_string(awCount);
    for (uint16_t i = 0; i < awCount; ++i)
        s += " {" + std::to_string(apItems[i].i64Value) + "," + std::to_string(apItems[i].iValue1) + ","
            + std::to_string(apItems[i].iValue2) + "}";
    Add(s);
}

void RecordingProcess::OnNotify5388(uint16_t awCount, const RKN_STRU_NOTIFY_5388_ITEM* apItems)
{
    std::string s = "OnNotify5388 count=" + std::to_string(awCount);
    for (uint16_t i = 0; i < awCount; ++i)
        s += " {" + std::to_string(apItems[i].i64Value) + "," + std::to_string(apItems[i].iValue3) + "}";
    Add(s);
}

// The bool goes through std::to_string as an integer, so the flag reads 1 or 0, not true or false.
void RecordingProcess::OnRoomStateChangedNotify(int64_t ai64Value, uint16_t awPropertyType, bool abValue)
{
    Add("OnRoomStateChangedNotify value=" + std::to_string(ai64Value) + " type=" + std::to_string(awPropertyType)
        + " flag=" + std::to_string(abValue));
}

void RecordingProcess::OnUserHermitStateChanged(int64_t ai64UserId, bool abHidden)
{
    Add("OnUserHermitStateChanged id=" + std::to_string(ai64UserId) + " hidden=" + std::to_string(abHidden));
}

// Items follow the count as type:text, for example "3:bob", or "3:(null)" when the text pointer is
// null. pItems must hold byCount entries.
void RecordingProcess::OnUserInfoChanged(const RKN_STRU_USER_INFO_CHANGED* apInfo)
{
    std::string s = "OnUserInfoChanged id=" + std::to_string(apInfo->i64UserId) + " count="
        + std::to_string(apInfo->byCount);
    for (uint8_t i = 0; i < apInfo->byCount; ++i)
        s.append(" ").append(std::to_string(apInfo->pItems[i].byType) + ":" + Text(apInfo->pItems[i].pszText));
    Add(s);
}

void RecordingProcess::OnUserGeneralInfo(int64_t ai64UserId, uint16_t awType)
{
    Add("OnUserGeneralInfo id=" + std::to_string(ai64UserId) + " type=" + std::to_string(awType));
}

void RecordingProcess::OnNotify5533(int64_t ai64Value, int32_t aiValue)
{
    Add("OnNotify5533 " + std::to_string(ai64Value) + " " + std::to_string(aiValue));
}

// The labels differ from the parameter names: "next" is aiValue and "small" is abBelow32Bits.
void RecordingProcess::OnNotify5540(int64_t ai64UserId, int64_t ai64Value, int32_t aiValue, bool abNewUser,
                                    bool abBelow32Bits)
{
    Add("OnNotify5540 id=" + std::to_string(ai64UserId) + " value=" + std::to_string(ai64Value) + " next="
        + std::to_string(aiValue) + " new=" + std::to_string(abNewUser) + " small=" + std::to_string(abBelow32Bits));
}

void RecordingProcess::OnPeerNotify(int64_t ai64UserId, int32_t aiLevel, bool abNewUser)
{
    Add("OnPeerNotify id=" + std::to_string(ai64UserId) + " level=" + std::to_string(aiLevel) + " new="
        + std::to_string(abNewUser));
}

void RecordingProcess::OnSellerNotify(int64_t ai64UserId, bool abNewUser)
{
    Add("OnSellerNotify id=" + std::to_string(ai64UserId) + " new=" + std::to_string(abNewUser));
}

// Type and result are signed bytes, so a result of 0xff is logged as -1 and not as 255.
void RecordingProcess::OnManageUserResult(int64_t ai64UserId, int8_t acType, int8_t acResult, const char* apText)
{
    Add("OnManageUserResult id=" + std::to_string(ai64UserId) + " type=" + std::to_string(acType) + " result="
        + std::to_string(acResult) + " text=" + Text(apText));
}

// iCount is signed. Zero or a negative number is logged as it came and skips the loop, so pItems
// is not read then.
void RecordingProcess::OnGiftListJson(const RKN_STRU_SMALL_ITEM_LIST* apList)
{
    std::string s = "OnGiftListJson id=" + std::to_string(apList->i64UserId) + " value="
        + std::to_string(apList->iValue) + " count=" + std::to_string(apList->iCount);
    for (int32_t i = 0; i < apList->iCount; ++i)
        s += " {" + std::to_string(apList->pItems[i].byValue1) + "," + std::to_string(apList->pItems[i].byValue2)
            + "," + std::to_string(apList->pItems[i].iValue) + "}";
    Add(s);
}

// The free text stands before the template id, so a prefix search that is to include the template
// has to spell out the whole content.
void RecordingProcess::OnBroadCastWithMuLocationID(int32_t aiLocationId, const char* apContent, int32_t aiTemplateId)
{
    Add("OnBroadCastWithMuLocationID location=" + std::to_string(aiLocationId) + " content=" + Text(apContent)
        + " template=" + std::to_string(aiTemplateId));
}

// The number follows the name without a label, so a search for it reads "OnBalanceNotify 123456".
void RecordingProcess::OnBalanceNotify(int64_t ai64Balance) { Add("OnBalanceNotify " + std::to_string(ai64Balance)); }
