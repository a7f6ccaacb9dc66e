/*
 * Puts a room client between a fake kernel on one side and recorders on the other, so that a test
 * fires kernel events and then reads back, as plain text lines, what the delegate and the media
 * link were told. An event travels from the kernel's thread through the client's queues to the
 * main loop, and the helpers here wait for those stages in that order. Both recorders may be
 * called off the test's thread, so each wakes the main loop after storing its line. TearDown
 * undoes what SetUp installed process-wide, because the next test shares the same singletons.
 */
#include "RoomTestSupport.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMAVSInfoItem.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMPublicNoticeMessageItem.h"
#include "model/VMUserItem.h"
#include "platform/AppHome.h"
#include "support/TempAppHome.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "room_service/RoomKernelBinding.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace std::chrono_literals;

namespace room_test {
namespace {

// Set during static initialization, hence before main runs any test; the last argument 1 replaces
// a value already in the environment.
[[maybe_unused]] const bool gResources = [] {
    ::setenv("VELMORA_RESOURCES", VELMORA_FIXTURES_DIR "/model/resources", 1);
    return true;
}();

// Initialized after gResources, since dynamic initialization within one source file follows the
// order of definition.
[[maybe_unused]] const test_support::TempAppHome& gHome = test_support::TempAppHome::install("velmora-room");

std::string describe(const VMRoomWebClientDelegate::Message& item)
{
    // The notice is tried first because it needs its own wording; a null item fails the cast too
    // and ends as "(nil)". A plain item of chat type 0 saying "first" gives "kind 0 first".
    if (auto notice = std::dynamic_pointer_cast<VMPublicNoticeMessageItem>(item))
        return "notice " + std::to_string(notice->noticeType) + " " + notice->reasonDescription;
    return item ? "kind " + std::to_string(item->chatType()) + " " + item->content : "(nil)";
}

} // namespace

std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

void setLoggedInUser(const std::shared_ptr<VMCurrentUserItem>& user)
{
    if (user)
        VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
    else
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
}

void RecordingDelegate::newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user)
{
    // A null user is written as 0 here, whereas OnUserInfoChanged writes "(nil)".
    add("newUserEnterWithUser " + std::to_string(user ? user->ID : 0));
}

void RecordingDelegate::OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avs)
{
    add("OnCalcTRR " + (avs ? avs->avsName + " " + std::to_string(avs->roundTripTime) : std::string("(nil)")));
}

void RecordingDelegate::OnUserInfoChanged(const std::shared_ptr<VMUserItem>& user)
{
    add("OnUserInfoChanged " + (user ? std::to_string(user->ID) : std::string("(nil)")));
}

void RecordingDelegate::OnLoudSpeakerMessageNotify(Message item) { add("OnLoudSpeakerMessageNotify " + describe(item)); }
void RecordingDelegate::OnPublicChatNotify(Message item) { add("OnPublicChatNotify " + describe(item)); }
void RecordingDelegate::OnPrivateChatNotify(Message item) { add("OnPrivateChatNotify " + describe(item)); }

// Some calls (avsAndMicReady) come on the kernel thread: a main loop waiting
// for them in waitFor would otherwise look again only at its bound.
void RecordingDelegate::add(std::string text)
{
    // Stored before the wake, so that a waitFor predicate evaluated because of the wake already
    // counts this line.
    m_log.add(std::move(text));
    platform::MainLoop::main().wake();
}

std::vector<Heard> RecordingDelegate::heard() const { return m_log.events(); }

std::vector<std::string> RecordingDelegate::texts() const { return m_log.texts(); }

size_t RecordingDelegate::count(const std::string& prefix) const { return m_log.count(prefix); }

bool RecordingDelegate::waitFor(const std::string& prefix, size_t wanted)
{
    // Counts over the whole log, not from this call on: to wait for a new line, pass the earlier
    // count plus one. Returns false if the bound of 10 s passes first.
    return platform::MainLoop::main().runUntil([&] { return count(prefix) >= wanted; }, 10s);
}

void RecordingMediaLink::startLivePush(const std::string& url) { record("startLivePush " + url); }

void RecordingMediaLink::setIsEnterRoom(bool entered)
{
    // The base class still takes the state here, while startLivePush and openAvsMedia record the
    // call and start nothing.
    MediaRoomLink::setIsEnterRoom(entered);
    record(std::string("setIsEnterRoom ") + (entered ? "YES" : "NO"));
}

void RecordingMediaLink::openAvsMedia() { record("openAvsMedia"); }

// The push address comes on the kernel thread: a main loop waiting for the
// call is woken, or it would look again only at its bound.
void RecordingMediaLink::record(std::string call)
{
    {
        // Held for the append alone and released before the wake, so a woken thread calling
        // calls() does not find the mutex taken.
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    platform::MainLoop::main().wake();
}

std::vector<std::string> RecordingMediaLink::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void RoomClientTest::SetUp()
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    loop.useVirtualClock(true);
    kernel = std::make_unique<FakeRoomKernel>();
    roomservice::resetKernelBindingForTesting();
    // The factory keeps a raw pointer to the kernel the fixture owns, so TearDown has to clear it
    // before kernel.reset().
    roomservice::setSdkKernelFactoryForTesting([k = kernel.get()](ISdkKernel** out) {
        *out = k;
        return out;
    });
    // Every room login asks the red-packet service: a port that refuses
    // keeps those requests on this machine.
    platform::UserDefaults::standard().set("VMHongBaoHost", std::string("http://127.0.0.1:1/"));
    client = VMRoomWebClientManager::replaceWebClientForTesting();
    // Reads the atomic at each probe, so a test can change the reported network midway by storing
    // to it.
    client->setNetworkProbe([this] { return network.load(); });
    media = std::make_shared<RecordingMediaLink>();
    MediaRoomLink::setCurrent(media);
    user = std::make_shared<VMCurrentUserItem>();
    user->ID = 1001;
    user->setName("alice");
    setLoggedInUser(user);
    VMWebClientManager::defaultWebClient().setNetworkType(0);
    screen = std::make_shared<RecordingDelegate>();
}

void RoomClientTest::TearDown()
{
    // Drained in the direction work flows: kernel callbacks can fill the data queue, and that
    // queue hands work to the main loop. Another order could leave late work behind for the next
    // test.
    kernel->waitIdle();
    client->dataProcessQueue().waitUntilAllOperationsAreFinished();
    pump();
    // Drops delayed calls still scheduled for this client, which would otherwise outlast the test
    // on the shared main loop.
    platform::MainLoop::main().cancelPrevious(client.get());
    VMRoomWebClientDelegate::setRoomClientDelegate({});
    roomservice::resetKernelBindingForTesting();
    roomservice::setSdkKernelFactoryForTesting({});
    kernel.reset();
    MediaRoomLink::setCurrent(nullptr);
    // The room holds the logged-in user once he is in its audience; leaving
    // the room is what lets both go.
    user->setCurrentRoomItem(nullptr);
    setLoggedInUser(nullptr);
    pump();
}

void RoomClientTest::pump()
{
    platform::MainLoop::main().drain();
}

void RoomClientTest::settle()
{
    // Both queues finish before the pump, so whatever they posted to the main thread runs within
    // this call.
    client->chatQueue().waitUntilAllOperationsAreFinished();
    client->dataProcessQueue().waitUntilAllOperationsAreFinished();
    pump();
}

std::vector<std::string> RoomClientTest::heardSince()
{
    const auto texts = screen->texts();
    // The clamp keeps the start inside the list. With the mark at 2 and five lines heard, the last
    // three are returned and the mark moves to 5.
    std::vector<std::string> out(texts.begin() + static_cast<long>(std::min(m_heardMark, texts.size())), texts.end());
    m_heardMark = texts.size();
    return out;
}

void RoomClientTest::markHeard()
{
    m_heardMark = screen->texts().size();
}

void RoomClientTest::advance(std::chrono::milliseconds ms)
{
    platform::MainLoop::main().advance(ms);
}

void RoomClientTest::fire(std::function<void(FakeRoomKernel::Sinks&)> fn)
{
    kernel->fire(std::move(fn));
    // A failure here returns from fire alone; the calling test carries on unless it checks for
    // fatal failures. Work the event posted to the main loop still needs a pump or settle.
    ASSERT_TRUE(kernel->waitIdle());
}

bool RoomClientTest::enterLiveRoom(int64_t anchorId)
{
    client->createRoomObject();
    const nlohmann::json room = {
        {"roomid", 42}, {"stype", 1}, {"id", anchorId}, {"phid", 3},
        {"ip", nlohmann::json::array({{{"ip", "10.0.0.1"}, {"port", 6119}, {"isp", 1}}})},
    };
    // The result tells only that the login was started; the kernel's answer has to be fired
    // separately, as loggedInRoom does. The screen becomes the client's delegate after this call
    // returns.
    const bool started = client->liveZovuUserLoginRoom(room);
    client->setDelegate(screen);
    return started;
}

void RoomClientTest::loggedInRoom(const char* salutatory)
{
    ASSERT_TRUE(enterLiveRoom());
    // Capturing the bare greeting pointer is enough because fire waits for the kernel to go idle
    // before returning.
    fire([salutatory](FakeRoomKernel::Sinks& s) { s.base->OnLoginSucc(7, 3, 0, "topic", salutatory, ""); });
    pump();
    pump();
    ASSERT_TRUE(client->isSuc());
}

std::shared_ptr<VMRoomWebClientManager> realKernelClient()
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    loop.useVirtualClock(false);
    // With the fake factory removed and the old binding reset, the next binding cannot pick up a
    // fake kernel left by an earlier test.
    roomservice::setSdkKernelFactoryForTesting({});
    roomservice::resetKernelBindingForTesting();
    auto client = VMRoomWebClientManager::replaceWebClientForTesting();
    client->setNetworkProbe([] { return 1; });
    return client;
}

} // namespace room_test
