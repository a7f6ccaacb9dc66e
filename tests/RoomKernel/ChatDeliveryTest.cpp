// The kernel object tells a chat line delivered only once the room server's
// TCP has acknowledged it, and lost when the connection ends first, in the
// order the lines were sent. The server here is a plain loopback listener
// with a small receive buffer that reads only when the test says: while it
// reads nothing its TCP's window stays shut and acknowledges no more than
// its buffer holds.
#include "KernelLoginFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A chat line's text: every line's frame is longer than this.
constexpr size_t kChatDeliveryLineBytes = 400;
// Far more than the listener's buffer and window hold.
constexpr int kChatDeliveryLines = 100;
// Asked of the listener's receive buffer (the kernel doubles it and keeps
// its own minimum): a few lines' worth.
constexpr int kChatDeliveryReceiveBuffer = 2048;

// What the kernel told, in the order told (network thread).
class ChatDeliveryOutcomes {
public:
    RoomDeliveryCallback callbackFor(int line)
    {
        return [this, line](bool delivered) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_told.emplace_back(line, delivered);
            m_changed.notify_all();
        };
    }
    bool waitForCount(size_t count, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_told.size() >= count; });
    }
    std::vector<std::pair<int, bool>> told() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_told;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<int, bool>> m_told;
};

// A room server that accepts one connection and reads it only when asked.
class ChatDeliveryListener {
public:
    ChatDeliveryListener()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        const int size = kChatDeliveryReceiveBuffer;
        setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(m_listen, 1) == 0
            && getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~ChatDeliveryListener()
    {
        if (m_conn >= 0) close(m_conn);
        if (m_listen >= 0) close(m_listen);
    }
    uint16_t port() const { return m_port; }

    bool accept(std::chrono::milliseconds timeout = 10s)
    {
        pollfd watched { m_listen, POLLIN, 0 };
        if (poll(&watched, 1, int(timeout.count())) != 1) return false;
        m_conn = ::accept(m_listen, nullptr, nullptr);
        return m_conn >= 0;
    }
    // Bytes its TCP holds that it has not read.
    int unread() const
    {
        int bytes = -1;
        ioctl(m_conn, FIONREAD, &bytes);
        return bytes;
    }
    // Reads what has come, waiting at most `wait` for something.
    void readSome(std::chrono::milliseconds wait)
    {
        pollfd watched { m_conn, POLLIN, 0 };
        if (poll(&watched, 1, int(wait.count())) != 1) return;
        char buffer[16384];
        [[maybe_unused]] const ssize_t got = recv(m_conn, buffer, sizeof(buffer), MSG_DONTWAIT);
    }
    // Ends the connection with a reset, its unread bytes thrown away.
    void reset()
    {
        const linger abort { 1, 0 };
        setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        close(m_conn);
        m_conn = -1;
    }

private:
    int m_listen = -1;
    int m_conn = -1;
    uint16_t m_port = 0;
};

class ChatDeliveryTest : public KernelLogin {
protected:
    void SetUp() override
    {
        KernelLogin::SetUp();
        ASSERT_NE(server.port(), 0);
        ASSERT_NE(base->LoginRoom(42, "127.0.0.1", server.port(), "", "device-xyz", 0), 0);
        ASSERT_TRUE(server.accept());
    }

    // Sends lines first .. first + count - 1, each told to `outcomes`.
    void sendLines(int first, int count)
    {
        const std::string text(kChatDeliveryLineBytes, 'x');
        for (int line = first; line < first + count; ++line)
            ASSERT_EQ(base->SendChatWithDelivery(0, 0, "", "", text.c_str(), outcomes.callbackFor(line)), 1);
    }

    ChatDeliveryListener server;
    ChatDeliveryOutcomes outcomes;
};

} // namespace

TEST_F(ChatDeliveryTest, ALineIsDeliveredOnlyOnceTheServersTcpHoldsItAndLostWithItsConnection)
{
    ASSERT_NO_FATAL_FAILURE(sendLines(0, kChatDeliveryLines));
    // What fits the server's window is acknowledged; the rest waits.
    ASSERT_TRUE(outcomes.waitForCount(1)) << "not even the first line was told delivered";
    auto told = outcomes.told();
    const int held = server.unread();
    EXPECT_LT(told.size(), size_t(kChatDeliveryLines)) << "lines its TCP never took told delivered";
    EXPECT_LE(told.size() * kChatDeliveryLineBytes, size_t(held))
        << told.size() << " lines told delivered, the server's TCP holds " << held << " bytes";
    for (size_t i = 0; i < told.size(); ++i)
        EXPECT_EQ(told[i], std::make_pair(int(i), true));

    // The server reads: every line arrives and is told so, in order.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (outcomes.told().size() < size_t(kChatDeliveryLines) && std::chrono::steady_clock::now() < until)
        server.readSome(100ms);
    told = outcomes.told();
    ASSERT_EQ(told.size(), size_t(kChatDeliveryLines));
    for (size_t i = 0; i < told.size(); ++i)
        EXPECT_EQ(told[i], std::make_pair(int(i), true));

    // It stops reading again, and resets the connection: what it had not
    // acknowledged is told lost, after what it had, never the other way.
    ASSERT_NO_FATAL_FAILURE(sendLines(kChatDeliveryLines, kChatDeliveryLines));
    ASSERT_TRUE(outcomes.waitForCount(size_t(kChatDeliveryLines) + 1));
    server.reset();
    ASSERT_TRUE(outcomes.waitForCount(size_t(2 * kChatDeliveryLines))) << "lines never told lost";
    told = outcomes.told();
    size_t lost = 0;
    for (size_t i = size_t(kChatDeliveryLines); i < told.size(); ++i) {
        EXPECT_EQ(told[i].first, int(i));
        if (!told[i].second)
            ++lost;
        else
            EXPECT_EQ(lost, 0u) << "line " << i << " told delivered after a lost one";
    }
    EXPECT_GT(lost, 0u) << "every line told delivered though the server threw them away";
    EXPECT_FALSE(process.WaitFor("OnConnetAborted").empty());
}

TEST_F(ChatDeliveryTest, ALineTheKernelRefusesIsNeverTold)
{
    base->Logout(42);
    const std::string text = "after the room";
    EXPECT_LT(base->SendChatWithDelivery(0, 0, "", "", text.c_str(), outcomes.callbackFor(0)), 1);
    // A line sent after it, on a new connection, is the first told.
    ChatDeliveryListener again;
    ASSERT_NE(base->LoginRoom(43, "127.0.0.1", again.port(), "", "device-xyz", 0), 0);
    ASSERT_TRUE(again.accept());
    ASSERT_EQ(base->SendChatWithDelivery(0, 0, "", "", text.c_str(), outcomes.callbackFor(1)), 1);
    ASSERT_TRUE(outcomes.waitForCount(1));
    EXPECT_EQ(outcomes.told(), (std::vector<std::pair<int, bool>> { { 1, true } }));
}
