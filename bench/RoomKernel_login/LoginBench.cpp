// The room kernel logged into the loopback room server: the time from a chat
// frame leaving the server to the base sink's call on the network thread, and
// the network thread's CPU time while it sits idle in a room (the
// "cpu_ms_per_s" counter: CPU milliseconds per wall second).
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/kernel/CKernel.h"
#include "peers/RoomServerPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchHost : public ISdkProcess, public IBaseProcess {
public:
    explicit BenchHost(ISdkKernel& arKernel) : m_rKernel(arKernel) {}

    bool GetInterface(int32_t aiId, void** appInterface) override
    {
        *appInterface = aiId == IBaseProcess::INTERFACE_ID ? static_cast<IBaseProcess*>(this) : nullptr;
        return *appInterface != nullptr;
    }
    void SwitchThread() override { m_rKernel.RunTasks(); }

    void OnLoginSucc(uint32_t, int32_t, int64_t, const char*, const char*, const char*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_networkThread = pthread_self();
        m_loggedIn = true;
        m_changed.notify_all();
    }

    void OnChatMessage(uint8_t, int64_t, int64_t, const char*, const char*, const char*) override
    {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastChat = now;
        ++m_chats;
        m_changed.notify_all();
    }

    bool WaitForLogin()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_loggedIn; });
    }

    // The arrival time of chat number aiCount (counting from 1).
    bool WaitForChat(int aiCount, Clock::time_point& arAt)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_chats >= aiCount; })) return false;
        arAt = m_lastChat;
        return true;
    }

    pthread_t NetworkThread()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_networkThread;
    }

private:
    ISdkKernel& m_rKernel;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_loggedIn = false;
    pthread_t m_networkThread {};
    int m_chats = 0;
    Clock::time_point m_lastChat {};
};

struct Session {
    CKernel kernel;
    BenchHost host { kernel };
    peers::RoomServerPeer peer;
    IBaseKernel* base = nullptr;

    bool Start()
    {
        kernel.SetProcess(&host);
        void* p = nullptr;
        kernel.GetInterface(IBaseKernel::INTERFACE_ID, &p);
        base = static_cast<IBaseKernel*>(p);
        base->Init("2.45.390", 0, 160);
        kernel.SetUserInfo(1001, "bench", "bench", 1, 0, 0, 0, 0);
        if (base->LoginRoom(42, peer.host().c_str(), peer.port(), "", "bench", 0) == 0) return false;
        if (!peer.waitForLogin() || !peer.sendLoginReply({ .type = 0 })) return false;
        return host.WaitForLogin();
    }

    ~Session()
    {
        if (base != nullptr) base->Logout(42);
    }
};

double CpuSeconds(clockid_t aClock)
{
    timespec ts {};
    clock_gettime(aClock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_ChatFrameToSink(benchmark::State& state)
{
    Session session;
    if (!session.Start()) {
        state.SkipWithError("login against the loopback room server failed");
        return;
    }
    int chats = 0;
    for (auto _ : state) {
        const auto sent = Clock::now();
        session.peer.sendChat({ .roomId = 42, .fromUserId = 7, .content = "benchmark line" });
        Clock::time_point arrived;
        if (!session.host.WaitForChat(++chats, arrived)) {
            state.SkipWithError("a chat line did not arrive");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(arrived - sent).count());
    }
}
BENCHMARK(BM_ChatFrameToSink)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_IdleNetworkThreadCpu(benchmark::State& state)
{
    Session session;
    if (!session.Start()) {
        state.SkipWithError("login against the loopback room server failed");
        return;
    }
    clockid_t cpuClock {};
    if (pthread_getcpuclockid(session.host.NetworkThread(), &cpuClock) != 0) {
        state.SkipWithError("no CPU clock for the network thread");
        return;
    }
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpu0 = CpuSeconds(cpuClock);
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double spent = CpuSeconds(cpuClock) - cpu0;
        const double elapsed = std::chrono::duration<double>(Clock::now() - wall0).count();
        cpu += spent;
        wall += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["cpu_ms_per_s"] = wall > 0 ? cpu * 1000.0 / wall : 0.0;
}
BENCHMARK(BM_IdleNetworkThreadCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
