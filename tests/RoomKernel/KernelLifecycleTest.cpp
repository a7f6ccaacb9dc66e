// The room connection's life as the host sees it while it holds the kernel's
// tasks and runs them on its own thread: a close by the server, a frame that
// arrives in pieces or never completes, a refused connection and a new login
// after a loss. What the host hears comes on the thread that runs the tasks,
// once, in the order the server caused it; a record queued for a room that is
// no longer current when the host gets to it is dropped.
#include "RecordingProcess.h"

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/kernel/CKernel.h"
#include "peers/PeerBytes.h"
#include "peers/RoomRecords.h"
#include "peers/RoomServerPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = 5s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A loopback port nobody listens on: bound, then let go.
uint16_t ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

const std::string kChat = "OnChatMessage type=0 from=9 to=0 mood= control= content=";

class KernelLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel->SetProcess(&process);
        void* p = nullptr;
        ASSERT_TRUE(kernel->GetInterface(IBaseKernel::INTERFACE_ID, &p));
        base = static_cast<IBaseKernel*>(p);
        base->Init("2.45.390", 0, 160);
        kernel->SetUserInfo(1001, "alice", "secret", 7, 11, 12, 1234, 14);
        process.SetHold(true);
    }

    void TearDown() override { kernel.reset(); }

    // Logged into room 42, the host's tasks run so far; they are held from now.
    void LoggedIn()
    {
        ASSERT_NE(base->LoginRoom(42, peer.host().c_str(), peer.port(), "", "device", 0), 0);
        ASSERT_TRUE(peer.waitForLogin());
        const int switches = process.SwitchCount();
        ASSERT_TRUE(peer.sendLoginReply({ .token = 5, .type = 0 }));
        ASSERT_TRUE(Eventually([&] { return process.SwitchCount() > switches; }));
        RunHeld();
        ASSERT_EQ(process.Count("OnLoginSucc"), 1u);
    }

    // Runs the held tasks here, as the host's own thread would.
    void RunHeld() { kernel->RunTasks(); }

    // Waits until the kernel has asked the host to run its tasks at least
    // `count` more times than `since`.
    bool SwitchesAfter(int since, int count = 1)
    {
        return Eventually([&] { return process.SwitchCount() >= since + count; });
    }

    // Texts of the events after the first `from`.
    std::vector<std::string> TextsFrom(size_t from) const
    {
        auto texts = process.Texts();
        return { texts.begin() + std::ptrdiff_t(std::min(from, texts.size())), texts.end() };
    }

    std::unique_ptr<CKernel> kernel = std::make_unique<CKernel>();
    RecordingProcess process { *kernel };
    peers::RoomServerPeer peer;
    IBaseKernel* base = nullptr;
};

} // namespace

TEST_F(KernelLifecycle, CloseIsHeardOnceOnTheHostThreadAndDropsWhatItsRoomLeftBehind)
{
    LoggedIn();
    const size_t before = process.Texts().size();
    int switches = process.SwitchCount();
    ASSERT_TRUE(peer.sendChat({ .roomId = 42, .fromUserId = 9, .content = "last words" }));
    ASSERT_TRUE(SwitchesAfter(switches));
    switches = process.SwitchCount();
    ASSERT_TRUE(peer.closeConnection());
    ASSERT_TRUE(SwitchesAfter(switches));

    // Nothing reaches the host until it runs the tasks; the kernel itself
    // knows at once that no room is current.
    EXPECT_EQ(process.Texts().size(), before);
    EXPECT_EQ(kernel->GetRoomKernel().GetRoomId(), 0);
    RunHeld();
    // The line's task carries a room that is no longer current: dropped.
    EXPECT_EQ(TextsFrom(before), (std::vector<std::string> { "OnConnetAborted" }));
    EXPECT_EQ(process.ThreadOf("OnConnetAborted"), std::this_thread::get_id());

    // Later runs repeat nothing.
    RunHeld();
    EXPECT_EQ(process.Count("OnConnetAborted"), 1u);
}

TEST_F(KernelLifecycle, HostRunningTasksAtOnceHearsTheLastLineBeforeTheClose)
{
    LoggedIn();
    process.SetHold(false);
    kernel->RunTasks();
    const size_t before = process.Texts().size();
    const auto whole = peer.frame(peers::encodeWrapper(peers::encodeChat({ .roomId = 42, .fromUserId = 9, .content = "whole" })));
    const auto cut = peer.frame(peers::encodeWrapper(peers::encodeChat({ .roomId = 42, .fromUserId = 9, .content = "cut" })));
    std::vector<uint8_t> bytes(whole);
    bytes.insert(bytes.end(), cut.begin(), cut.begin() + std::ptrdiff_t(cut.size() / 2));
    ASSERT_TRUE(peer.sendRaw(bytes));
    ASSERT_FALSE(process.WaitFor(kChat + "whole").empty());
    ASSERT_TRUE(peer.closeConnection());
    ASSERT_FALSE(process.WaitFor("OnConnetAborted").empty());

    // The half frame is lost with the connection, nothing else.
    EXPECT_EQ(TextsFrom(before), (std::vector<std::string> { kChat + "whole", "OnConnetAborted" }));
    EXPECT_EQ(process.ThreadOf("OnConnetAborted"), process.SwitchThreadId())
        << "the tasks ran where the kernel asked for them";
    EXPECT_NE(process.ThreadOf("OnConnetAborted"), std::this_thread::get_id());
}

TEST_F(KernelLifecycle, FrameInPiecesIsOneMessageOnlyOnceWhole)
{
    LoggedIn();
    const size_t before = process.Texts().size();
    const auto frame = peer.frame(peers::encodeWrapper(peers::encodeChat({ .roomId = 42, .fromUserId = 9, .content = "split" })));
    ASSERT_GT(frame.size(), 8u);

    // The header alone, then all but the last byte, then the last byte: a
    // cutter that took a piece for a frame would close or deliver garbage.
    const int switches = process.SwitchCount();
    ASSERT_TRUE(peer.sendRaw(std::span(frame).first(5)));
    ASSERT_TRUE(peer.sendRaw(std::span(frame).subspan(5, frame.size() - 6)));
    ASSERT_TRUE(peer.sendRaw(std::span(frame).last(1)));
    ASSERT_TRUE(SwitchesAfter(switches));
    RunHeld();
    EXPECT_EQ(TextsFrom(before), (std::vector<std::string> { kChat + "split" }));
    EXPECT_TRUE(peer.isConnected()) << "pieces of a frame are no reason to close";
}

TEST_F(KernelLifecycle, RefusedConnectionIsOneAbortOnTheHostThread)
{
    const int switches = process.SwitchCount();
    ASSERT_NE(base->LoginRoom(42, "127.0.0.1", ClosedPort(), "", "device", 0), 0)
        << "the connection is started; its refusal comes later";
    ASSERT_TRUE(SwitchesAfter(switches));
    EXPECT_EQ(process.Count("OnConnetAborted"), 0u) << "held until the host runs its tasks";
    RunHeld();
    EXPECT_EQ(process.Texts(), (std::vector<std::string> { "OnConnetAborted" }));
    EXPECT_EQ(process.ThreadOf("OnConnetAborted"), std::this_thread::get_id());
    EXPECT_EQ(kernel->GetRoomKernel().GetRoomId(), 0);
    EXPECT_TRUE(Eventually([&] { return kernel->IsIdle(); }));
}

TEST_F(KernelLifecycle, ReconnectAfterALossHearsTheOldEndBeforeTheNewRoom)
{
    LoggedIn();
    const size_t before = process.Texts().size();
    int switches = process.SwitchCount();
    ASSERT_TRUE(peer.closeConnection());
    ASSERT_TRUE(SwitchesAfter(switches));

    // The host logs in again before it has run the tasks of the loss.
    ASSERT_NE(base->LoginRoom(42, peer.host().c_str(), peer.port(), "", "device", 0), 0);
    ASSERT_TRUE(peer.waitForConnection(5000ms, 2));
    auto login = peer.waitForLogin();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->roomId, 42);
    switches = process.SwitchCount();
    ASSERT_TRUE(peer.sendLoginReply({ .token = 6, .type = 0 }));
    ASSERT_TRUE(SwitchesAfter(switches));
    switches = process.SwitchCount();
    ASSERT_TRUE(peer.sendChat({ .roomId = 42, .fromUserId = 9, .content = "second life" }));
    ASSERT_TRUE(SwitchesAfter(switches));

    RunHeld();
    const auto texts = TextsFrom(before);
    ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "OnConnetAborted");
    EXPECT_EQ(texts[1].rfind("OnLoginSucc", 0), 0u);
    EXPECT_EQ(texts[2], kChat + "second life");
    for (const auto& event : process.Events())
        EXPECT_EQ(event.thread, std::this_thread::get_id()) << event.text;
    EXPECT_EQ(kernel->GetRoomKernel().GetRoomId(), 42) << "the loss of the old connection leaves the new room";
}
