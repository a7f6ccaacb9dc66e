// The room kernel logged into the loopback room server: the time from a chat
// frame leaving the server to the base sink's call on the network thread (back
// to back, and at random moments: median and 99th percentile), the time from
// a chat request to its arrival at the server at random moments (beside the
// same record written by a plain socket at the same moments), the network
// thread's CPU time while it sits idle in a room (the "cpu_ms_per_s" counter:
// CPU milliseconds per wall second), and over 10 s of an idle room the
// wake-ups and CPU share of every thread of the process, read from
// /proc/self/task/*/schedstat, beside the budget of 5 wake-ups a second and
// 0.05 % of a core and beside a reference thread that sleeps on a condition
// variable for the same 10 s (what a thread that truly sleeps costs).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/kernel/CKernel.h"
#include "peers/CrsCodec.h"
#include "peers/RoomRecords.h"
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

// A random pause of 0 to 100 ms, as chat lines come seconds or at least tens
// of milliseconds apart, so that a send lands anywhere in the network
// thread's cycle rather than just after the previous one.
class RandomMoments {
public:
    void Wait() { std::this_thread::sleep_for(std::chrono::microseconds(m_oPause(m_oRandom))); }

private:
    std::mt19937 m_oRandom { 20161024 };
    std::uniform_int_distribution<int> m_oPause { 0, 100000 };
};

void ReportPercentiles(benchmark::State& state, std::vector<double> aLatencies)
{
    if (aLatencies.empty()) return;
    std::sort(aLatencies.begin(), aLatencies.end());
    auto at = [&](double q) { return aLatencies[std::min(aLatencies.size() - 1, size_t(q * double(aLatencies.size())))]; };
    state.counters["median_ms"] = at(0.5) * 1000.0;
    state.counters["p99_ms"] = at(0.99) * 1000.0;
}

// Latency of one chat line per iteration, sent at random moments after a
// login against the loopback room server: oSend sends the n-th line and
// answers when it arrived, or nothing with the reason set.
void ChatLatencyAtRandomMoments(benchmark::State& state,
                                const std::function<std::optional<Clock::time_point>(Session&, int, std::string&)>& oSend)
{
    Session session;
    if (!session.Start()) {
        state.SkipWithError("login against the loopback room server failed");
        return;
    }
    RandomMoments moments;
    std::vector<double> latencies;
    int iLines = 0;
    for (auto _ : state) {
        moments.Wait();
        const auto sent = Clock::now();
        std::string strError;
        const auto arrived = oSend(session, ++iLines, strError);
        if (!arrived) {
            state.SkipWithError(strError.c_str());
            return;
        }
        const double latency = std::chrono::duration<double>(*arrived - sent).count();
        latencies.push_back(latency);
        state.SetIterationTime(latency);
    }
    ReportPercentiles(state, std::move(latencies));
}

void BM_ChatFrameToSinkAtRandomMoments(benchmark::State& state)
{
    ChatLatencyAtRandomMoments(state, [](Session& session, int iLine, std::string& strError) -> std::optional<Clock::time_point> {
        session.peer.sendChat({ .roomId = 42, .fromUserId = 7, .content = "benchmark line" });
        Clock::time_point arrived;
        if (!session.host.WaitForChat(iLine, arrived)) {
            strError = "a chat line did not arrive";
            return std::nullopt;
        }
        return arrived;
    });
}
BENCHMARK(BM_ChatFrameToSinkAtRandomMoments)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ChatRequestToServerAtRandomMoments(benchmark::State& state)
{
    ChatLatencyAtRandomMoments(state, [](Session& session, int, std::string& strError) -> std::optional<Clock::time_point> {
        if (session.base->SendChat(0, 0, "", "", "benchmark line") != 1) {
            strError = "the chat request was refused";
            return std::nullopt;
        }
        auto record = session.peer.waitForRecord(peers::rid::Chat);
        if (!record) {
            strError = "the chat request did not arrive";
            return std::nullopt;
        }
        return record->at;
    });
}
BENCHMARK(BM_ChatRequestToServerAtRandomMoments)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The floor for the figure above: the same chat record, framed and enciphered
// beforehand, written at the same random moments by a plain blocking socket to
// a room server of its own, timed from the write to the server's arrival.
void BM_ReferenceRawSocketChatToServerAtRandomMoments(benchmark::State& state)
{
    peers::RoomServerPeer peer;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(peer.port());
    inet_pton(AF_INET, peer.host().c_str(), &address.sin_addr);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || !peer.waitForConnection()) {
        if (fd >= 0) close(fd);
        state.SkipWithError("no plain connection to the loopback room server");
        return;
    }
    const int noDelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    const peers::Bytes record = peers::encodeChat({ .roomId = 42, .fromUserId = 1001, .content = "benchmark line" });
    RandomMoments moments;
    std::vector<double> latencies;
    uint16_t iSequence = 1;
    for (auto _ : state) {
        const peers::Bytes frame = peers::packCrsFrame(peer.cipher(), record, iSequence++);
        moments.Wait();
        const auto sent = Clock::now();
        if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) {
            state.SkipWithError("the plain socket could not write the frame");
            break;
        }
        auto arrived = peer.waitForRecord(peers::rid::Chat);
        if (!arrived) {
            state.SkipWithError("the plainly written chat record did not arrive");
            break;
        }
        const double latency = std::chrono::duration<double>(arrived->at - sent).count();
        latencies.push_back(latency);
        state.SetIterationTime(latency);
    }
    close(fd);
    ReportPercentiles(state, std::move(latencies));
}
BENCHMARK(BM_ReferenceRawSocketChatToServerAtRandomMoments)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

struct ThreadSchedStat {
    std::string strName;
    double dCpuSeconds = 0;
    int64_t iRuns = 0;  // times the thread was put on a CPU: its wake-ups
};

std::map<std::string, ThreadSchedStat> ReadThreadSchedStats()
{
    std::map<std::string, ThreadSchedStat> mapThreads;
    DIR* pDir = opendir("/proc/self/task");
    if (pDir == nullptr) return mapThreads;
    while (dirent* pEntry = readdir(pDir)) {
        const std::string strTid = pEntry->d_name;
        if (strTid == "." || strTid == "..") continue;
        const std::string strBase = "/proc/self/task/" + strTid;
        std::ifstream oStat(strBase + "/schedstat");
        unsigned long long iCpuNs = 0, iWaitNs = 0, iRuns = 0;
        if (!(oStat >> iCpuNs >> iWaitNs >> iRuns)) continue;
        ThreadSchedStat oThread;
        std::getline(std::ifstream(strBase + "/comm"), oThread.strName);
        oThread.dCpuSeconds = double(iCpuNs) / 1e9;
        oThread.iRuns = int64_t(iRuns);
        mapThreads[strTid] = oThread;
    }
    closedir(pDir);
    return mapThreads;
}

// The same counters for one thread that sleeps on a condition variable until
// told to end: the floor a sleeping thread costs on this machine.
class SleepingReference {
public:
    SleepingReference()
        : m_oThread([this] {
              m_iTid.store(int64_t(gettid()));
              std::unique_lock<std::mutex> lock(m_oMutex);
              m_oEnd.wait(lock, [this] { return m_bEnd; });
          })
    {
        while (m_iTid.load() == 0) std::this_thread::yield();
    }
    ~SleepingReference()
    {
        {
            std::lock_guard<std::mutex> lock(m_oMutex);
            m_bEnd = true;
        }
        m_oEnd.notify_all();
        m_oThread.join();
    }
    std::string Tid() const { return std::to_string(m_iTid.load()); }

private:
    std::mutex m_oMutex;
    std::condition_variable m_oEnd;
    bool m_bEnd = false;
    std::atomic<int64_t> m_iTid { 0 };
    std::thread m_oThread;
};

void BM_IdleRoomAllThreads(benchmark::State& state)
{
    Session session;
    if (!session.Start()) {
        state.SkipWithError("login against the loopback room server failed");
        return;
    }
    SleepingReference reference;
    // Let the login's own traffic settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (auto _ : state) {
        const auto before = ReadThreadSchedStats();
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const auto after = ReadThreadSchedStats();
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        state.SetIterationTime(wall);

        const std::string self = std::to_string(int64_t(gettid()));
        double cpu = 0;
        int64_t runs = 0;
        for (const auto& [tid, now] : after) {
            // The measuring thread itself and the reference are left out.
            if (tid == self || tid == reference.Tid()) continue;
            auto it = before.find(tid);
            const double threadCpu = now.dCpuSeconds - (it != before.end() ? it->second.dCpuSeconds : 0.0);
            const int64_t threadRuns = now.iRuns - (it != before.end() ? it->second.iRuns : 0);
            cpu += threadCpu;
            runs += threadRuns;
            std::printf("  thread %-7s %-16s %7.1f wake-ups/s %8.4f %% of a core\n", tid.c_str(), now.strName.c_str(),
                        double(threadRuns) / wall, threadCpu * 100.0 / wall);
        }
        auto ref0 = before.find(reference.Tid());
        auto ref1 = after.find(reference.Tid());
        double refRuns = 0, refCpu = 0;
        if (ref0 != before.end() && ref1 != after.end()) {
            refRuns = double(ref1->second.iRuns - ref0->second.iRuns) / wall;
            refCpu = (ref1->second.dCpuSeconds - ref0->second.dCpuSeconds) * 100.0 / wall;
        }
        std::printf("  all threads: %.1f wake-ups/s, %.4f %% of a core (budget 5 wake-ups/s, 0.05 %%); "
                    "sleeping reference thread: %.1f wake-ups/s, %.4f %%\n",
                    double(runs) / wall, cpu * 100.0 / wall, refRuns, refCpu);
        state.counters["wakeups_per_s"] = double(runs) / wall;
        state.counters["core_percent"] = cpu * 100.0 / wall;
        state.counters["ref_wakeups_per_s"] = refRuns;
    }
}
BENCHMARK(BM_IdleRoomAllThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
