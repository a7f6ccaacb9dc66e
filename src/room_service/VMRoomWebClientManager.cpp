/*
 * Holds the room client's single instance, binds it to the room kernel, and carries work between
 * the kernel's thread, two serial queues and the main loop. createRoomObject has to come first:
 * the methods that talk to the kernel read global interface pointers and send nothing while these
 * are null. Kernel records enter through recordClient, which checks the session stored by
 * noteRoomSession. Results leave through toMain and its relatives, which look the delegate up only
 * when they run. Steps that touch the client itself are bound to m_scope, which the destructor
 * invalidates.
 */
#include "room_service/VMRoomWebClientManager.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "model/UserItemChangeLock.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "room_service/CRoomProcess.h"
#include "room_service/RoomLoginLink.h"
#include "room_service/RoomKernelBinding.h"

#include <cstdlib>
#include <regex>
#include <utility>
#include <vector>

namespace {

std::mutex instanceLock;
// Tells a null instance that was never asked for (false) from one that was deleted (true). Nothing
// sets it back, so a deleted client is not made again by a late caller.
bool instanceMade = false;
std::shared_ptr<VMRoomWebClientManager> instance;

// The host of the message-push server, a setting ("VMMpsHost" among the Info
// keys) with our default.
std::string mpsHost()
{
    return VMWebClientManager::setting("VMMpsHost", "mps.velmora.com");
}

// The port of the message-push server, a setting ("VMMpsPort"), 5000 unless set.
uint16_t mpsPort()
{
    // Text without a leading number parses as 0, so "abc", "0" and "70000" all end as 5000, while
    // "8080" is kept.
    const long port = std::strtol(VMWebClientManager::setting("VMMpsPort", "5000").c_str(), nullptr, 10);
    return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 5000;
}

// The room server of the test entry, a setting ("VMTestRoomHost").
std::string testRoomHost()
{
    return VMWebClientManager::setting("VMTestRoomHost", "127.0.0.1");
}

} // namespace

// --- Creation and lifetime ----------------------------------------------------------

std::shared_ptr<VMRoomWebClientManager> VMRoomWebClientManager::defaultWebClient()
{
    // The constructor runs with this non-recursive lock held, so nothing it calls may ask for
    // defaultWebClient.
    std::lock_guard lock(instanceLock);
    if (!instanceMade) {
        instanceMade = true;
        instance = std::make_shared<VMRoomWebClientManager>();
    }
    return instance;
}

void VMRoomWebClientManager::delelteWebClient()
{
    // Declared outside the locked block: if this is the last reference, the destructor runs after
    // instanceLock has been released.
    std::shared_ptr<VMRoomWebClientManager> gone;
    {
        std::lock_guard lock(instanceLock);
        // Set even when no client was ever made, so that a later defaultWebClient returns null
        // instead of creating one.
        instanceMade = true;
        gone = std::move(instance);
    }
    if (gone)
        platform::MainLoop::main().cancelPrevious(gone.get());
}

std::shared_ptr<VMRoomWebClientManager> VMRoomWebClientManager::replaceWebClientForTesting()
{
    // The new client's constructor clears the process-wide delegate through initBase, so a test
    // has to set its delegate after this call.
    auto fresh = std::make_shared<VMRoomWebClientManager>();
    std::shared_ptr<VMRoomWebClientManager> old;
    {
        std::lock_guard lock(instanceLock);
        instanceMade = true;
        old = std::exchange(instance, fresh);
    }
    if (old)
        platform::MainLoop::main().cancelPrevious(old.get());
    return fresh;
}

VMRoomWebClientManager::Record VMRoomWebClientManager::recordClient()
{
    auto client = defaultWebClient();
    if (!client)
        return {};
    // Read once, so that the check and the Record use the same session even if another thread
    // notes a new room in between.
    const auto session = client->m_roomSession.load();
    if (platform::UserSession::endedSince(session)) {
        VLOG_INFO("a record of a room of an ended session dropped");
        return {};
    }
    // The Record shares ownership, so the client outlives the handler's call even when
    // delelteWebClient runs meanwhile.
    return Record(std::move(client), session);
}

void VMRoomWebClientManager::noteRoomSession()
{
    const auto session = platform::UserSession::ofThisWork();
    m_roomSession.store(session);
    // A step of an ended session entering the room finds another user (or
    // none) logged in: the room is nobody's to report.
    const auto user = platform::UserSession::endedSince(session) ? nullptr : model::loggedInUser();
    // Without a user the pair becomes 0 and false, which replaces whoever asked for the previous
    // room.
    m_roomUserId = user ? user->ID : 0;
    m_roomUserIsGuest = user && user->isGuest;
}

VMRoomWebClientManager::VMRoomWebClientManager()
{
    initBase();
    m_isLoginRoom = true;
}

VMRoomWebClientManager::~VMRoomWebClientManager()
{
    // Its posted steps use the queues torn down here.
    m_scope.invalidate();
    // This scope outlives sessions and is separate from m_scope, so it needs its own invalidation.
    m_publicWork.invalidate();
    platform::MainLoop::main().cancelPrevious(this);
    if (m_chatQueue)
        m_chatQueue->cancelAllOperations();
    if (m_dataProcessQueue)
        m_dataProcessQueue->cancelAllOperations();
}

void VMRoomWebClientManager::initBase()
{
    VMRoomWebClientDelegate::setRoomClientDelegate({});
    messageItem.reset();
    setWillEnterRoom(nullptr);
    currentHotUserItem.reset();
    m_isSuc.store(false);
    // Queues are made only when missing. A repeated initBase keeps them, because
    // dataProcessQueue() and chatQueue() hand out references that a replacement would leave
    // dangling.
    if (!m_dataProcessQueue)
        m_dataProcessQueue = std::make_unique<platform::OperationQueue>("VMRoomWebClientManager.dataProcessQueue",
            platform::OperationQueue::kSerial);
    if (!m_chatQueue)
        m_chatQueue = std::make_unique<platform::OperationQueue>("VMRoomWebClientManager.chatQueue",
            platform::OperationQueue::kSerial);
    m_canSendFlower.store(true);
    m_loginNumLimit.store(0);
    m_getRoomIDLimit.store(0);
    {
        std::lock_guard lock(m_awardLock);
        m_awardMessageList.clear();
    }
    m_isOnMic.store(false);
    m_isApplyMic.store(false);
}

// --- Kernel binding -------------------------------------------------------------------

void VMRoomWebClientManager::createRoomObject()
{
    // The kernel pointer doubles as the mark that binding is done, so later calls end here.
    if (g_pRoomKernel.load() != nullptr)
        return;
    VLOG_INFO("createRoomObject");
    RoomLoginLink::install();
    ISdkKernel* kernel = nullptr;
    roomservice::sdkKernelFactory()(&kernel);
    if (kernel == nullptr) {
        // The factory always has the one kernel; without it there is nothing to bind.
        VLOG_ERROR("no room kernel to bind");
        return;
    }
    // Published before the interfaces are fetched: a non-null room kernel does not yet mean the
    // other pointers are set, so each user tests the one it needs.
    g_pRoomKernel.store(kernel);
    kernel->SetProcess(&CRoomProcess::instance());
    void* p = nullptr;
    kernel->GetInterface(IBaseKernel::INTERFACE_ID, &p);
    g_pBaseKernel.store(static_cast<IBaseKernel*>(p));
    // Cleared before each query, so that an interface for which GetInterface writes nothing ends
    // as null and not as the previous pointer cast to the wrong type.
    p = nullptr;
    kernel->GetInterface(IMediaKernel::INTERFACE_ID, &p);
    g_pMediaKernel.store(static_cast<IMediaKernel*>(p));
    p = nullptr;
    kernel->GetInterface(IValueAddedKernel::INTERFACE_ID, &p);
    g_pValueAddedKernel.store(static_cast<IValueAddedKernel*>(p));
    p = nullptr;
    kernel->GetInterface(IMpsKernel::INTERFACE_ID, &p);
    g_pMpsKernel.store(static_cast<IMpsKernel*>(p));
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->Init(VMUitily::defaultUitily().exchangeC("2.45.390").c_str(), 0, 160);
}

void VMRoomWebClientManager::setUserInfo()
{
    ISdkKernel* kernel = g_pRoomKernel.load();
    if (kernel == nullptr)
        return;
    auto& uitily = VMUitily::defaultUitily();
    auto user = model::loggedInUser();
    // Named locals keep the converted text alive for the c_str() pointers passed below. With
    // nobody logged in, ID 0, empty strings and zeros are sent, replacing the last user in the
    // kernel.
    const std::string name = uitily.exchangeC(user ? user->name() : std::string());
    const std::string password = uitily.exchangeC(user ? user->password() : std::string());
    kernel->SetUserInfo(user ? user->ID : 0, name.c_str(), password.c_str(),
        static_cast<uint16_t>(user ? user->storedPhoneNum() : 0), user ? user->givenGiftBase : 0,
        user ? user->givenGiftLevel : 0, user ? user->acceptGiftBase : 0, user ? user->acceptGiftLevel : 0);
}

void VMRoomWebClientManager::switchTheard()
{
    if (ISdkKernel* kernel = g_pRoomKernel.load())
        kernel->RunTasks();
}

void VMRoomWebClientManager::ConnectMps()
{
    IMpsKernel* mps = g_pMpsKernel.load();
    if (mps == nullptr)
        return;
    // The push login carries the kernel's user, and the kernel keeps a
    // connection that stands: one still logged in as the last user would
    // bring his pushes and never the new one's.
    mps->Close();
    // Stored before Connect, so whatever the new connection brings already finds its own session
    // noted.
    m_mpsSession.store(platform::UserSession::current());
    mps->SetConnectType(26);
    mps->Connect(VMUitily::defaultUitily().exchangeC(mpsHost()).c_str(), mpsPort());
}

void VMRoomWebClientManager::closeConnectMPS()
{
    if (IMpsKernel* mps = g_pMpsKernel.load())
        mps->Close();
}

// The result says whether a room kernel exists, not whether a change went out: type 2 sends
// nothing and still returns true.
bool VMRoomWebClientManager::modifyUserInfoWithType(int32_t type, const std::string& value)
{
    if (g_pRoomKernel.load() == nullptr)
        return false;
    const std::string text = VMUitily::defaultUitily().exchangeC(value);
    // The item only points into text, which therefore has to live until ModifyUserInfo returns.
    RKN_STRU_USER_INFO_ITEM item{static_cast<uint8_t>(type), text.c_str()};
    // The type doubles as the record count: a type-0 change goes out without
    // its entry, as the servers have always seen it.
    if (type == 0 || type == 1)
        if (IBaseKernel* base = g_pBaseKernel.load())
            base->ModifyUserInfo(&item, static_cast<uint8_t>(type));
    return true;
}

bool VMRoomWebClientManager::isExistChar(const std::string& text) const
{
    // Needs at least sixteen digits in a row: a run of seventeen matches, four groups of four
    // parted by spaces do not. Being static, the pattern is compiled once.
    static const std::regex sixteenDigits(".*[0-9]{16}.*");
    return std::regex_match(text, sixteenDigits);
}

bool VMRoomWebClientManager::isHasWrongInfo(const std::string& text) const
{
    (void)text;
    return false;
}

void VMRoomWebClientManager::enterRoomTest()
{
    createRoomObject();
    // Has to precede LoginRoom: recordClient judges the login's records by the session noted here.
    noteRoomSession();
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->LoginRoom(800000, testRoomHost().c_str(), 6119, "",
            VMUitily::defaultUitily().exchangeC(IdentifierAddition::uniqueGlobalDeviceIdentifier()).c_str(), 0);
}

// --- Delegate and delivery ---------------------------------------------------------

std::shared_ptr<VMRoomWebClientDelegate> VMRoomWebClientManager::delegate() const
{
    return VMRoomWebClientDelegate::roomClientDelegate();
}

// The delegate is kept by VMRoomWebClientDelegate and not in this object, so the delivery helpers
// below capture no client.
void VMRoomWebClientManager::setDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate)
{
    VMRoomWebClientDelegate::setRoomClientDelegate(std::move(delegate));
}

void VMRoomWebClientManager::toMain(std::function<void(VMRoomWebClientDelegate&)> fn)
{
    // The delegate is read when the step runs, so a screen that took over after the call receives
    // it. The local shared pointer keeps that screen alive during fn.
    platform::MainLoop::main().post(platform::UserSession::bound([fn = std::move(fn)] {
        if (auto delegate = VMRoomWebClientDelegate::roomClientDelegate())
            fn(*delegate);
    }));
}

// Nothing is posted or bound to a session: fn has finished when this returns, so it may capture
// the caller's locals by reference.
void VMRoomWebClientManager::toDelegateNow(const std::function<void(VMRoomWebClientDelegate&)>& fn)
{
    if (auto delegate = VMRoomWebClientDelegate::roomClientDelegate())
        fn(*delegate);
}

void VMRoomWebClientManager::toMainOnALaterPass(std::function<void(VMRoomWebClientDelegate&)> fn)
{
    // The first pass only posts again. If a toMain step A is queued right after this call, the
    // order is re-post, A, then fn. The lambda is mutable so that fn can be moved into the second
    // step.
    platform::MainLoop::main().post(platform::UserSession::bound([fn = std::move(fn)]() mutable {
        platform::MainLoop::main().post(platform::UserSession::bound([fn = std::move(fn)] {
            if (auto delegate = VMRoomWebClientDelegate::roomClientDelegate())
                fn(*delegate);
        }));
    }));
}

void VMRoomWebClientManager::OnPublicChatNotify(std::shared_ptr<VMBaseMessageItem> item)
{
    // One more hop, so the line lands on a later pass than the calls queued
    // with it (the screen has taken in the room before its first line).
    toMainOnALaterPass([item = std::move(item)](VMRoomWebClientDelegate& d) { d.OnPublicChatNotify(item); });
}

// A single hop, so a private line can reach the screen ahead of a public line handed over just
// before it.
void VMRoomWebClientManager::OnPrivateChatNotify(std::shared_ptr<VMBaseMessageItem> item)
{
    toMain([item = std::move(item)](VMRoomWebClientDelegate& d) { d.OnPrivateChatNotify(item); });
}

void VMRoomWebClientManager::onMain(std::function<void(VMRoomWebClientManager&)> fn)
{
    // Capturing a raw this relies on m_scope: once the destructor has invalidated it, the step no
    // longer runs.
    platform::MainLoop::main().post(m_scope.bind([this, fn = std::move(fn)] { fn(*this); }));
}

void VMRoomWebClientManager::changeUser(const std::shared_ptr<VMUserItem>& user,
    std::function<void(VMUserItem&)> change)
{
    if (!user)
        return;
    const auto me = model::loggedInUser();
    // Decided at the call and tested again in the queued step. If A changes his own item and B is
    // logged in when the step runs, the change is dropped; a change to some other user's item is
    // made either way.
    const bool mine = me && user == me;
    // The road of the record's other hand-overs, so the change keeps its place among them.
    onMain([user, mine, change = std::move(change)](VMRoomWebClientManager&) {
        // His own item only while he is still the one logged in.
        if (!mine || user == model::loggedInUser()) {
            std::lock_guard lock(model::userItemChangeLock(*user));
            change(*user);
        }
    });
}

void VMRoomWebClientManager::changeMe(std::function<void(const std::shared_ptr<VMCurrentUserItem>&)> change)
{
    auto me = model::loggedInUser();
    if (!me)
        return;
    // The inner lambda ignores its VMUserItem argument and passes me, the same object under its
    // fuller type.
    changeUser(me, [me, change = std::move(change)](VMUserItem&) { change(me); });
}

void VMRoomWebClientManager::queueData(platform::BoundCall<void()> fn)
{
    m_dataProcessQueue->addOperation(std::move(fn));
}

void VMRoomWebClientManager::queueChatWork(platform::BoundCall<void()> fn)
{
    m_chatQueue->addOperation(std::move(fn));
}

void VMRoomWebClientManager::afterDelay(std::chrono::milliseconds delay, std::string key,
    std::function<void(VMRoomWebClientManager&)> fn)
{
    // This object is the target and key names the single timer, so cancelPrevious(this) in the
    // destructor withdraws the delayed steps under every key.
    platform::MainLoop::main().postDelayed(
        delay,
        m_scope.bind([this, fn = std::move(fn)] { fn(*this); }),
        this, std::move(key));
}

// --- Fields and seams ------------------------------------------------------------------

std::shared_ptr<VMRoomItem> VMRoomWebClientManager::willEnterRoom() const
{
    std::lock_guard lock(m_fieldLock);
    return m_willEnterRoom;
}

void VMRoomWebClientManager::setWillEnterRoom(std::shared_ptr<VMRoomItem> room)
{
    // The room being replaced may be destroyed while this lock is held, so its destructor must not
    // come back to willEnterRoom or the network probe.
    std::lock_guard lock(m_fieldLock);
    m_willEnterRoom = std::move(room);
}

void VMRoomWebClientManager::setNetworkProbe(std::function<int32_t()> probe)
{
    std::lock_guard lock(m_fieldLock);
    m_networkProbe = std::move(probe);
}

int32_t VMRoomWebClientManager::examineNetWorkStatus() const
{
    // Copied out so that the probe runs unlocked and may itself use the fields m_fieldLock guards.
    // An empty probe, as setNetworkProbe({}) leaves it, falls back to VMUitily.
    std::function<int32_t()> probe;
    {
        std::lock_guard lock(m_fieldLock);
        probe = m_networkProbe;
    }
    return probe ? probe() : VMUitily::defaultUitily().examineNetWorkStatus();
}

std::string VMRoomWebClientManager::localized(const char* key, const char* defaultText)
{
    return platform::Bundle::main().localizedString(key, defaultText);
}

std::optional<int32_t> VMRoomWebClientManager::wireId(int64_t id, const char* what)
{
    // Only the range is tested: 2147483647 passes, 2147483648 is refused, and zero or negative ids
    // within range go through. A plain cast would turn 4294967297 into 1, the id of something
    // else.
    if (std::in_range<int32_t>(id))
        return static_cast<int32_t>(id);
    VLOG_WARN("%s %lld does not fit the room server's 32 bits: refused", what, static_cast<long long>(id));
    return std::nullopt;
}
