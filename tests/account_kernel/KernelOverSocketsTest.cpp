#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "KernelTestSupport.h"
#include "account_kernel/interface/IOBaseKernel.h"
#include "peers/AccountServerPeer.h"
#include "peers/ServiceWorld.h"
#include "support/ChildCase.h"

using namespace account_test;
using peers::AccountPack;
using peers::AccountServerPeer;
using peers::ByteWriter;

namespace {

// The host's thread is the test's: SwitchThread only signals it, and the
// test runs the kernel's tasks, as the app's main loop does.
class MainThreadHost : public RecordingHost {
public:
    void SwitchThread() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pending;
        m_cond.notify_all();
    }
    // Runs the kernel's tasks whenever asked to until `done` holds or the
    // time runs out (real time: the wait ends at the kernel's signal).
    template <class Done>
    bool PumpUntil(IZORPKernel& kernel, Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_cond.wait_until(lock, deadline, [&] { return m_pending > 0; })) return done();
            m_pending = 0;
            lock.unlock();
            kernel.RunTasks();
            ++m_runs;
        }
        return true;
    }
    // Waits until the kernel has handed a task over (a received pack queued),
    // without running it; false after the time-out.
    bool AwaitHandOver(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, timeout, [&] { return m_pending > 0; });
    }
    // How often the host ran the kernel's tasks: each received pack is one
    // more run, even a pack that reaches no sink.
    int Runs() const { return m_runs.load(); }
    void OnLoginRet(uint8_t result, int64_t userId, const char* reason, uint8_t isNew, const char* token) override
    {
        loginThread = std::this_thread::get_id();
        RecordingHost::OnLoginRet(result, userId, reason, isNew, token);
    }
    std::thread::id loginThread;

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_pending = 0;
    std::atomic<int> m_runs { 0 };
};

class KernelOverSockets : public ::testing::Test {
protected:
    KernelOverSockets()
    {
        peer.addAccount(10086, "secret");
        kernel.SetProcess(&host);
        void* pInterface = nullptr;
        kernel.GetInterface(IOBaseKernel::INTERFACE_ID, &pInterface);
        requests = static_cast<IOBaseKernel*>(pInterface);
    }
    ~KernelOverSockets() override { requests->Logout(); }

    STRU_OKERNEL_CONFIG Config()
    {
        STRU_OKERNEL_CONFIG config;
        for (int i = 0; i < 3; ++i) config.astrHosts[i] = AccountServerPeer::hostAddress(i);
        config.wPort = peer.port();
        config.fnNowMs = [this] { return clock(); };
        config.fnRandom = [] { return 0u; };   // an odd draw: the third host first
        config.fnLog = [](const std::string&) {};
        return config;
    }
    void Login(const char* password = "secret") { requests->Login("10086", password, "3.4.0", "device", "web", 160); }
    bool LoggedIn()
    {
        return host.PumpUntil(kernel, [&] { return !host.Calls().empty(); });
    }
    std::vector<int> HostsOf(uint16_t messageId)
    {
        std::vector<int> hosts;
        for (const auto& r : peer.received()) {
            if (r.pack.messageId() == messageId) hosts.push_back(r.host);
        }
        return hosts;
    }
    // Moves the clock and lets the pack manager's workers (100 ms passes)
    // and the network thread see it: waits for the peer's count.
    bool AdvanceAndAwait(int seconds, size_t count)
    {
        clock.AdvanceSeconds(seconds);
        kernel.Wake();
        return peer.waitForCount(count);
    }

    // Waits until the peer has seen `count` logins (the resends included).
    bool AwaitLogins(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (HostsOf(102).size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            peer.waitForCount(peer.received().size() + 1, std::chrono::milliseconds(100));
        }
        return true;
    }

    AccountServerPeer peer;
    TestClock clock;
    MainThreadHost host;
    CZORPKernel kernel { Config() };
    IOBaseKernel* requests = nullptr;
};

} // namespace

TEST_F(KernelOverSockets, LoginReachesTheSinkOnceOnTheHostsThreadAndLaterRequestsCarryItsSession)
{
    Login();
    ASSERT_TRUE(LoggedIn());
    const std::string token = peer.tokenOf(10086);
    EXPECT_EQ(host.Calls(), (std::vector<std::string> { "login 1 10086  0 " + token }));
    EXPECT_EQ(host.loginThread, std::this_thread::get_id());
    EXPECT_EQ(kernel.GetToken(), token);

    // A query goes out with the new token and session and its answer comes back soon.
    const auto start = std::chrono::steady_clock::now();
    requests->GetUserInfo(10086);
    ASSERT_TRUE(host.PumpUntil(kernel, [&] { return host.Calls().size() == 2; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(host.Calls()[1], "info 10086 user10086");
    EXPECT_LT(elapsed, std::chrono::milliseconds(200));
    const auto query = peer.received().back().pack;
    EXPECT_EQ(query.messageId(), 605);
    EXPECT_EQ(query.token, token);
    EXPECT_EQ(query.prefix, 605);
    peers::ByteReader data(query.data);
    data.u16();
    data.i64();
    EXPECT_EQ(data.u32(), peer.sessionOf(10086));
}

TEST_F(KernelOverSockets, DroppedAndDuplicatedDatagramsStillLogInOnce)
{
    peer.setDropEverySecond(true);
    peer.setDuplicateReplies(true);
    Login();
    // The first login is dropped unseen, its resend at +6 s answered (twice).
    for (int i = 0; i < 3 && host.Calls().empty(); ++i) {
        clock.AdvanceSeconds(6);
        kernel.Wake();
        host.PumpUntil(kernel, [&] { return !host.Calls().empty(); }, std::chrono::milliseconds(1500));
    }
    ASSERT_TRUE(LoggedIn());
    host.PumpUntil(kernel, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(host.Calls().size(), 1u);
}

TEST_F(KernelOverSockets, AnUnansweredLoginMovesAmongTheHostsThenStaysOnThePrimary)
{
    peer.setSilent({ 0, 1, 2 });
    Login();
    ASSERT_TRUE(peer.waitForCount(1));
    ASSERT_TRUE(AdvanceAndAwait(6, 2));
    ASSERT_TRUE(AdvanceAndAwait(6, 3));
    ASSERT_TRUE(AdvanceAndAwait(6, 4));
    EXPECT_EQ(HostsOf(102), (std::vector<int> { 0, 2, 1, 0 }));
}

TEST_F(KernelOverSockets, ARedirectMovesTheLoginToItsTarget)
{
    peer.redirectNextLogin(1);
    Login();
    ASSERT_TRUE(LoggedIn());
    EXPECT_EQ(HostsOf(102), (std::vector<int> { 0, 1 }));
    EXPECT_EQ(kernel.GetHostOverride(), "127.0.0.2");
    EXPECT_EQ(host.Calls().size(), 1u);
}

TEST_F(KernelOverSockets, KeepAlivesGoOutEvery30SecondsOnlyWithAUserId)
{
    kernel.Open();
    clock.AdvanceSeconds(31);
    ASSERT_TRUE(AwaitNetworkPass(kernel));
    EXPECT_TRUE(HostsOf(500).empty()) << "no user id, no keep-alive";
    Login();
    ASSERT_TRUE(LoggedIn());
    const size_t before = peer.received().size();
    ASSERT_TRUE(AdvanceAndAwait(31, before + 1));
    EXPECT_EQ(HostsOf(500).size(), 1u);
}

TEST_F(KernelOverSockets, HostileAndStrangerDatagramsChangeNothing)
{
    Login();
    ASSERT_TRUE(LoggedIn());
    std::mt19937 rng(64);
    auto randomBytes = [&](size_t n) {
        peers::Bytes b(n);
        for (auto& x : b) x = uint8_t(rng());
        return b;
    };
    peers::Bytes lying = ByteWriter().u16(2000).take();
    lying.resize(60, 0);
    const std::vector<peers::Bytes> hostile = {
        randomBytes(5000), randomBytes(10240), lying, ByteWriter().u16(4).u32(0).take(), randomBytes(1), randomBytes(70),
    };
    for (const auto& bytes : hostile) peer.sendRawToClient(bytes, 0);
    // A forged forced log-out and login result from an address the client never wrote to.
    AccountPack forged;
    forged.kind = 1;
    forged.data = ByteWriter().u16(401).i64(10086).u8(1).u8(0).u32(0).take();
    peer.sendStrangerToClient(forged);
    const size_t calls = host.Calls().size();
    host.PumpUntil(kernel, [] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(host.Calls().size(), calls);
    EXPECT_TRUE(kernel.IsOpen());

    // A login still works afterwards.
    Login();
    ASSERT_TRUE(host.PumpUntil(kernel, [&] { return host.Calls().size() == calls + 1; }));
}

TEST_F(KernelOverSockets, ServersForcedLogOutClosesTheKernel)
{
    Login();
    ASSERT_TRUE(LoggedIn());
    peer.sendForcedLogout(0);
    ASSERT_TRUE(host.PumpUntil(kernel, [&] { return host.Calls().size() == 2; }));
    EXPECT_EQ(host.Calls()[1], "status 10086 0");
    EXPECT_FALSE(kernel.IsOpen());
}

TEST_F(KernelOverSockets, ALoginLogsInAgainAfter300SecondsWithoutKeepAliveAnswersAndNotWhileTheyCome)
{
    Login();
    ASSERT_TRUE(LoggedIn());
    // Ten keep-alives 31 s apart, each answered before the clock moves on:
    // 310 s pass without a second login.
    for (int step = 0; step < 10; ++step) {
        const int runs = host.Runs();
        ASSERT_TRUE(AdvanceAndAwait(31, peer.received().size() + 1)) << step;
        EXPECT_TRUE(host.PumpUntil(kernel, [&] { return host.Runs() > runs; })) << "answer of keep-alive " << step;
    }
    EXPECT_EQ(HostsOf(102).size(), 1u);
    EXPECT_EQ(HostsOf(500).size(), 10u);

    // Unanswered, the kernel logs in again once 300 s have passed since the last answer.
    peer.setSilent({ 0, 1, 2 });
    for (int step = 0; step < 9; ++step) {
        clock.AdvanceSeconds(31);
        ASSERT_TRUE(AwaitNetworkPass(kernel));
    }
    EXPECT_EQ(HostsOf(102).size(), 1u) << "279 s without an answer";
    clock.AdvanceSeconds(31);
    kernel.Wake();
    EXPECT_TRUE(AwaitLogins(2));
}

TEST_F(KernelOverSockets, ADelayedLoginAnswerCountsOnceAndArrivesLate)
{
    peer.setReplyDelay(std::chrono::milliseconds(250));
    const auto start = std::chrono::steady_clock::now();
    Login();
    ASSERT_TRUE(LoggedIn());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(HostsOf(102).size(), 1u);
    EXPECT_EQ(host.Calls().size(), 1u);
}

TEST_F(KernelOverSockets, ThePeerLogsInTheDemoWorldsUsersByPhoneOrIdWithAnyPassword)
{
    auto world = std::make_shared<peers::ServiceWorld>();
    peer.serveWorld(world);
    const auto phoneUser = world->accountByPhone(peers::ServiceWorld::kAccountPhone);
    ASSERT_TRUE(phoneUser);
    const std::string id = std::to_string(phoneUser->id);
    requests->Login(peers::ServiceWorld::kAccountPhone, "any", "3.4.0", "device", "web", 160);
    ASSERT_TRUE(LoggedIn());
    EXPECT_EQ(host.Calls()[0], "login 1 " + id + "  0 " + world->tokenOf(phoneUser->id));

    requests->GetUserInfo(phoneUser->id);
    ASSERT_TRUE(host.PumpUntil(kernel, [&] { return host.Calls().size() == 2; }));
    EXPECT_EQ(host.Calls()[1], "info " + id + " " + phoneUser->name);

    // The peer's own table no longer counts; a stranger to the world is refused.
    requests->Login("10086", "secret", "3.4.0", "device", "web", 160);
    ASSERT_TRUE(host.PumpUntil(kernel, [&] { return host.Calls().size() == 3; }));
    EXPECT_EQ(host.Calls()[2].rfind("login 0 ", 0), 0u) << host.Calls()[2];
}

namespace {

size_t ThreadsOfThisProcess()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

} // namespace

TEST(KernelLifetime, DestructionJoinsItsThreeThreadsWithoutWaitingOutSelect)
{
    AccountServerPeer peer;
    peer.addAccount(10086, "secret");
    const size_t before = ThreadsOfThisProcess();
    {
        STRU_OKERNEL_CONFIG config;
        for (int i = 0; i < 3; ++i) config.astrHosts[i] = AccountServerPeer::hostAddress(i);
        config.wPort = peer.port();
        MainThreadHost host;
        std::optional<CZORPKernel> kernel(std::in_place, config);
        EXPECT_EQ(ThreadsOfThisProcess(), before + 3) << "the network loop and the pack manager's two workers";
        kernel->SetProcess(&host);
        void* pInterface = nullptr;
        kernel->GetInterface(IOBaseKernel::INTERFACE_ID, &pInterface);
        static_cast<IOBaseKernel*>(pInterface)->Login("10086", "secret", "3.4.0", "device", "web", 160);
        ASSERT_TRUE(host.PumpUntil(*kernel, [&] { return !host.Calls().empty(); }));
        ASSERT_TRUE(kernel->IsOpen());
        // Every thread is now in a wait: select, or its pass pause.
        const auto start = std::chrono::steady_clock::now();
        kernel.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(ThreadsOfThisProcess(), before);
    }
}

// The process's kernel is made once, at the first GetZORPKernel: the case
// runs in a child (KernelLifetime's case below), which meets it first however
// often or beside whatever the program runs.
TEST(KernelLifetimeChild, DISABLED_GetZORPKernelMakesOneKernelFromTheConfigurationGivenBeforeIt)
{
    // Static: the process's kernel outlives the test and may still call them.
    static AccountServerPeer peer;
    static MainThreadHost host;
    peer.addAccount(10086, "secret");

    STRU_OKERNEL_CONFIG config;
    for (int i = 0; i < 3; ++i) config.astrHosts[i] = AccountServerPeer::hostAddress(i);
    config.wPort = peer.port();
    config.fnRandom = [] { return 0u; };
    const size_t before = ThreadsOfThisProcess();
    ConfigureZORPKernel(config);
    EXPECT_EQ(ThreadsOfThisProcess(), before) << "configuring makes no kernel";

    IZORPKernel* kernel = nullptr;
    GetZORPKernel(&kernel);
    ASSERT_NE(kernel, nullptr);
    IZORPKernel* again = nullptr;
    GetZORPKernel(&again);
    EXPECT_EQ(again, kernel);
    EXPECT_EQ(ThreadsOfThisProcess(), before + 3);
    GetZORPKernel(nullptr);   // asks for nothing, changes nothing

    // A later configuration no longer reaches the kernel made.
    STRU_OKERNEL_CONFIG elsewhere;
    elsewhere.wPort = 9;
    ConfigureZORPKernel(elsewhere);

    kernel->SetProcess(&host);
    void* pInterface = nullptr;
    ASSERT_TRUE(kernel->GetInterface(IOBaseKernel::INTERFACE_ID, &pInterface));
    auto* requests = static_cast<IOBaseKernel*>(pInterface);
    requests->Login("10086", "secret", "3.4.0", "device", "web", 160);
    ASSERT_TRUE(host.PumpUntil(*kernel, [&] { return !host.Calls().empty(); }));
    EXPECT_EQ(host.Calls()[0], "login 1 10086  0 " + peer.tokenOf(10086));
    const auto first = peer.received().front();
    EXPECT_EQ(first.pack.messageId(), 102);
    EXPECT_EQ(first.host, 0);
    requests->Logout();
}

TEST(KernelLifetime, GetZORPKernelMakesOneKernelFromTheConfigurationGivenBeforeIt)
{
    EXPECT_EQ(test_support::runCaseInChild(
                  "KernelLifetimeChild.DISABLED_GetZORPKernelMakesOneKernelFromTheConfigurationGivenBeforeIt"),
              0);
}

TEST(AccountPeer, ComputesBlowfishsInitialValuesFromPi)
{
    EXPECT_EQ(peers::AccountCipher::firstPiWord(), 0x243F6A88u);
}

// A login's answer waits in the kernel's queue for the host's thread when the
// user starts another login (another account, or the same one again after a
// refusal shown too late). The waiting answer is the earlier attempt's: it
// neither logs in its account nor refuses the newer attempt, whose own answer
// is the one the host hears.
TEST_F(KernelOverSockets, AnAnswerQueuedForAnEarlierLoginIsNotTheNewerLoginsAnswer)
{
    peer.addAccount(10087, "other");
    const struct Row {
        const char* why;
        const char* earlierPassword;
    } rows[] = {
        {"the earlier login was accepted", "secret"},
        {"the earlier login was refused", "wrong"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const size_t before = host.Calls().size();
        Login(row.earlierPassword);
        ASSERT_TRUE(host.AwaitHandOver()) << "the earlier login's answer never came";
        requests->Login("10087", "other", "3.4.0", "device", "web", 160);
        EXPECT_TRUE(host.PumpUntil(kernel, [&] {
            const auto calls = host.Calls();
            return calls.size() > before && calls.back().rfind("login 1 10087 ", 0) == 0;
        }, std::chrono::seconds(5))) << testing::PrintToString(host.Calls());
        const auto calls = host.Calls();
        EXPECT_EQ(calls.size(), before + 1) << testing::PrintToString(calls);
        requests->Logout();
        host.PumpUntil(kernel, [] { return false; }, std::chrono::milliseconds(50));
    }
}
