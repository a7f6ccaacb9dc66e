/*
 * Plays the room server's side in tests, with one worker thread and one mutex. A closure given to
 * fire is queued and counted; the worker then calls the host's SwitchThread with the mutex
 * released, and RunTasks pops the closures and hands them the sinks gathered by SetProcess.
 * Requests go the other way: the overrides turn their arguments into one line of text, which
 * record stores beside the id of the calling thread. SetProcess has to come before fire, because
 * without a process the worker uses up the signal and the closure stays queued until something
 * calls RunTasks.
 */
#include "FakeRoomKernel.h"

#include <sstream>

namespace {

// Building a std::string from a null pointer is undefined, so null is logged as "(null)", which
// also keeps it apart from an empty string.
std::string text(const char* p) { return p == nullptr ? "(null)" : std::string(p); }

} // namespace

// m_thread is the last member declared, so the mutex, the condition variables and the counters
// exist before loop starts using them. Moving its declaration up would break that.
FakeRoomKernel::FakeRoomKernel()
    : m_thread([this] { loop(); })
{
}

// Must not run on the worker thread, which cannot join itself. Closures still queued are dropped
// without being run.
FakeRoomKernel::~FakeRoomKernel()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the worker cannot test the flag, miss the notification and then
        // sleep for good.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void FakeRoomKernel::fire(std::function<void(Sinks&)> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(fn));
        // The two counters fall at different moments: m_signals just before SwitchThread is
        // called, m_inFlight only after the closure has returned.
        ++m_signals;
        ++m_inFlight;
    }
    m_wake.notify_all();
}

// Returns false when the time runs out with closures unfinished, and true at once when nothing is
// pending. It tests m_inFlight and not the queue, since a popped closure may still be running.
// Called from inside a closure it would wait for itself until the timeout.
bool FakeRoomKernel::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_inFlight == 0; });
}

void FakeRoomKernel::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A count rather than a flag: three quick calls of fire still lead to three SwitchThread
        // calls, even if their notifications merge into one wake-up.
        m_wake.wait(lock, [this] { return m_stop || m_signals > 0; });
        if (m_stop)
            return;
        --m_signals;
        ISdkProcess* process = m_process;
        // SwitchThread can lead to RunTasks or to a request on this same thread, and both lock
        // m_mutex. It is not recursive, so holding it across the call would deadlock.
        lock.unlock();
        // As the real kernel does: the host is told on the posting thread
        // and answers with RunTasks there.
        if (process != nullptr)
            process->SwitchThread();
        lock.lock();
    }
}

// Drains the whole queue, not one closure per signal. If two are queued when the first call comes,
// that call runs both and the second finds nothing to do.
void FakeRoomKernel::RunTasks()
{
    for (;;) {
        std::function<void(Sinks&)> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return;
            // Moved out under the lock but run without it, so a closure may itself call fire or
            // make requests.
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task(m_sinks);
        {
            std::lock_guard lock(m_mutex);
            // Counted down only after the closure has returned, so waitIdle also covers its
            // effects.
            --m_inFlight;
        }
        m_idle.notify_all();
    }
}

// The bases lie at different addresses inside this object, so each is cast to its own interface
// before it becomes void*, and the caller has to cast back to that same type. An unknown id gives
// null and false.
bool FakeRoomKernel::GetInterface(int32_t aiId, void** appInterface)
{
    *appInterface = nullptr;
    switch (aiId) {
    case 100: *appInterface = static_cast<IBaseKernel*>(this); return true;
    case 200: *appInterface = static_cast<IMediaKernel*>(this); return true;
    case 300: *appInterface = static_cast<IValueAddedKernel*>(this); return true;
    case 400: *appInterface = static_cast<IMpsKernel*>(this); return true;
    default: return false;
    }
}

void FakeRoomKernel::SetProcess(ISdkProcess* apProcess)
{
    record("SetProcess");
    Sinks sinks;
    void* p = nullptr;
    if (apProcess != nullptr) {
        apProcess->GetInterface(100, &p);
        sinks.base = static_cast<IBaseProcess*>(p);
        apProcess->GetInterface(200, &p);
        sinks.media = static_cast<IMediaProcess*>(p);
        apProcess->GetInterface(300, &p);
        sinks.valueAdded = static_cast<IValueAddedProcess*>(p);
        apProcess->GetInterface(400, &p);
        sinks.mps = static_cast<IMpsProcess*>(p);
    }
    // Locked only now because record takes the same mutex above. Process and sinks change
    // together, and a null process clears both.
    std::lock_guard lock(m_mutex);
    m_process = apProcess;
    m_sinks = sinks;
}

void FakeRoomKernel::SetUserInfo(int64_t ai64UserId, const char* apAccount, const char* apPassword,
    uint16_t awPhotoNum, int32_t, int32_t, int32_t, int32_t)
{
    record("SetUserInfo " + std::to_string(ai64UserId) + " " + text(apAccount) + " " + text(apPassword) + " "
        + std::to_string(awPhotoNum));
}

void FakeRoomKernel::Init(const char* apClientVersion, uint8_t abyClientFlag, uint8_t abyProductId)
{
    // std::to_string takes the uint8_t values as integers, so a flag of 2 is logged as "2" and not
    // as a control character.
    record("Init " + text(apClientVersion) + " " + std::to_string(abyClientFlag) + " " + std::to_string(abyProductId));
}

int32_t FakeRoomKernel::LoginRoom(int32_t aiRoomId, const char* apHost, uint16_t awPort, const char* apPassword,
    const char* apDevice, int64_t ai64AnchorId)
{
    (void)apDevice;
    return record("LoginRoom " + std::to_string(aiRoomId) + " " + text(apHost) + " " + std::to_string(awPort) + " pw="
        + text(apPassword) + " anchor=" + std::to_string(ai64AnchorId));
}

int32_t FakeRoomKernel::LiveZovuOwnerLogin(int32_t aiRoomId, const char* apHost, uint16_t awPort,
    const char* apPassword, const char* apDevice, const char* apToken, const char* apTheme)
{
    (void)apDevice;
    return record("LiveZovuOwnerLogin " + std::to_string(aiRoomId) + " " + text(apHost) + " " + std::to_string(awPort)
        + " pw=" + text(apPassword) + " token=" + text(apToken) + " theme=" + text(apTheme));
}

void FakeRoomKernel::Logout(int32_t aiRoomId) { record("Logout " + std::to_string(aiRoomId)); }

int32_t FakeRoomKernel::SendFlower(int64_t ai64ToUserId, int32_t aiFlowerIndex)
{
    return record("SendFlower " + std::to_string(ai64ToUserId) + " " + std::to_string(aiFlowerIndex));
}

int32_t FakeRoomKernel::SendChat(uint8_t abyChatType, int64_t ai64ToUserId, const char* apMood,
    const char* apControl, const char* apContent)
{
    record("SendChat " + std::to_string(abyChatType) + " " + std::to_string(ai64ToUserId) + " mood=" + text(apMood)
        + " control=" + text(apControl) + " content=" + text(apContent));
    return sendChatAnswer.load();
}

int32_t FakeRoomKernel::SendChatWithDelivery(uint8_t abyChatType, int64_t ai64ToUserId, const char* apMood,
    const char* apControl, const char* apContent, RoomDeliveryCallback aDelivered)
{
    // Goes through SendChat, so the line in the log starts with "SendChat" and sendChatAnswer
    // applies here too.
    const int32_t answer = SendChat(abyChatType, ai64ToUserId, apMood, apControl, apContent);
    // A refused line never reaches the callback; the caller learns of it from the answer alone.
    if (answer <= 0 || !aDelivered)
        return answer;
    if (acknowledgeChatAtOnce.load()) {
        // Runs on the caller's thread before this method returns, so delivery is reported ahead of
        // the answer.
        aDelivered(true);
    } else {
        std::lock_guard lock(m_mutex);
        m_heldChats.push_back(std::move(aDelivered));
    }
    return answer;
}

void FakeRoomKernel::settleHeldChats(bool delivered)
{
    std::deque<RoomDeliveryCallback> held;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out first so that the callbacks run unlocked. One that sends another line may
        // have it held again, and that line waits for the next call.
        held.swap(m_heldChats);
    }
    for (auto& told : held)
        told(delivered);
}

size_t FakeRoomKernel::heldChatCount() const
{
    std::lock_guard lock(m_mutex);
    return m_heldChats.size();
}

int32_t FakeRoomKernel::ChangeHermitState(uint8_t abyState)
{
    return record("ChangeHermitState " + std::to_string(abyState));
}

int32_t FakeRoomKernel::ManageUser(int64_t ai64TargetUserId, uint8_t abyType, int32_t aiValue, const char* apText)
{
    return record("ManageUser " + std::to_string(ai64TargetUserId) + " " + std::to_string(abyType) + " "
        + std::to_string(aiValue) + " " + text(apText));
}

void FakeRoomKernel::ModifyUserInfo(const RKN_STRU_USER_INFO_ITEM* apItems, uint8_t abyCount)
{
    std::string line = "ModifyUserInfo count=" + std::to_string(abyCount);
    // Only the first item is logged, even when the count is higher.
    if (apItems != nullptr)
        line += " type=" + std::to_string(apItems->byType) + " value=" + text(apItems->pszText);
    record(line);
}

int32_t FakeRoomKernel::ManageMic(int64_t ai64TargetUserId, int16_t asType, uint8_t abyMicIndex)
{
    return record("ManageMic " + std::to_string(ai64TargetUserId) + " " + std::to_string(asType) + " "
        + std::to_string(abyMicIndex));
}

int32_t FakeRoomKernel::InsertMicOrder(int64_t ai64TargetUserId, uint8_t abyPosition)
{
    return record("InsertMicOrder " + std::to_string(ai64TargetUserId) + " " + std::to_string(abyPosition));
}

void FakeRoomKernel::SendSpeakerInfo(const RKN_STRU_SPEAKER_INFO* apSpeaker)
{
    record("SendSpeakerInfo " + std::to_string(apSpeaker ? apSpeaker->byMicIndex : -1));
}

int32_t FakeRoomKernel::CloseVipWatching(int64_t ai64WatcherUserId, uint8_t abyMicIndex)
{
    return record("CloseVipWatching " + std::to_string(ai64WatcherUserId) + " " + std::to_string(abyMicIndex));
}

int32_t FakeRoomKernel::ApplyWatchVip(int64_t ai64VipUserId)
{
    return record("ApplyWatchVip " + std::to_string(ai64VipUserId));
}

int32_t FakeRoomKernel::SendGift(int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName, int32_t aiCount)
{
    return record("SendGift " + std::to_string(ai64ToUserId) + " " + std::to_string(aiGiftId) + " " + text(apGiftName)
        + " " + std::to_string(aiCount));
}

int32_t FakeRoomKernel::SendLoudSpeaker(uint8_t abyType, const char* apContent, const char* apControl)
{
    return record("SendLoudSpeaker " + std::to_string(abyType) + " content=" + text(apContent) + " control="
        + text(apControl));
}

int32_t FakeRoomKernel::Connect(const char* apHost, uint16_t awPort)
{
    return record("MpsConnect " + text(apHost) + " " + std::to_string(awPort));
}

void FakeRoomKernel::SetConnectType(uint16_t awConnectType)
{
    record("MpsSetConnectType " + std::to_string(awConnectType));
}

// Both vectors grow under one lock, so equal indexes belong to the same request. The 1 returned
// serves most requests as their answer.
int32_t FakeRoomKernel::record(std::string line)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(line));
    m_callThreads.push_back(std::this_thread::get_id());
    return 1;
}

std::vector<std::string> FakeRoomKernel::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::thread::id> FakeRoomKernel::callThreads() const
{
    std::lock_guard lock(m_mutex);
    return m_callThreads;
}

// rfind with position 0 matches only at the start of a line. Longer names match as well:
// "SendGift" also counts "SendGiftList" lines.
size_t FakeRoomKernel::count(const std::string& prefix) const
{
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto& c : m_calls)
        n += c.rfind(prefix, 0) == 0;
    return n;
}

void FakeRoomKernel::clearCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    m_callThreads.clear();
}
