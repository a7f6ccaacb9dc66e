// Datagrams per second through the co-host engine's transfer on loopback:
// control messages sent by one hub's datagram transfer, received, sorted
// and handed up by another's, beside plain sendto/recvfrom of the same
// datagrams on two sockets (the reference: what the kernel alone costs).
// A second pair sets the duplicate filter beside a hash set of the same
// keys. Items/s is datagrams (or lookups) per second.
#include <benchmark/benchmark.h>

#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CDuplicateTable.h"
#include "QXVideo/RTPSession/CTransfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using namespace cohost;

// Datagrams in flight at once: few enough that the receive buffer never
// overflows, so every datagram sent is counted.
constexpr int kBatch = 32;
constexpr int kPayload = 200;

std::atomic<int64_t> g_received{0};

int CountDatagram(void*, const uint8_t*, int, const char*, uint16_t, uint8_t)
{
    g_received.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

void WaitFor(int64_t count)
{
    while (g_received.load(std::memory_order_relaxed) < count)
        std::this_thread::yield();
}

// The process's CPU time (every thread: sender, receiver and the engine's
// own), which other programs on a busy machine do not inflate the way they
// do the wall time.
double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void SetCpuPerDatagram(benchmark::State& state, double cpuSeconds, int64_t datagrams)
{
    state.counters["cpu_ns_per_datagram"] = datagrams > 0 ? cpuSeconds / static_cast<double>(datagrams) * 1e9 : 0;
}

void BM_TransferControlMessages(benchmark::State& state)
{
    SetEngineLogSink([](const std::string&) {});
    CTransfer receiver, sender;
    receiver.SetDataProc(&CountDatagram, nullptr);
    // The sender binds no address, as the engine's end point does and as the
    // reference's sending socket does: a socket bound to one address makes
    // the kernel check that address on every send.
    if (!receiver.Initialize("127.0.0.1", 21000) || !sender.Initialize(nullptr, 22000)) {
        state.SkipWithError("no free ports");
        return;
    }
    const uint16_t port = receiver.GetRtpBindedPort();
    std::vector<uint8_t> payload(kPayload, 0x5a);
    g_received = 0;
    int64_t sent = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            sender.SendUserData("127.0.0.1", port, 0, payload.data(), kPayload, 1, 1);
        sent += kBatch;
        WaitFor(sent);
    }
    SetCpuPerDatagram(state, ProcessCpuSeconds() - cpuStart, sent);
    state.SetItemsProcessed(sent);
    sender.StopProcess();
    receiver.StopProcess();
    SetEngineLogSink({});
}
BENCHMARK(BM_TransferControlMessages)->UseRealTime();

void BM_PlainSocketsReference(benchmark::State& state)
{
    int rx = ::socket(AF_INET, SOCK_DGRAM, 0), tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(rx, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(rx, reinterpret_cast<sockaddr*>(&address), &length);
    g_received = 0;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        uint8_t buffer[1536];
        while (!stop) {
            if (::recv(rx, buffer, sizeof buffer, 0) > 0)
                g_received.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::vector<uint8_t> datagram(kPayload + 12, 0x5a);
    int64_t sent = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            ::sendto(tx, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        sent += kBatch;
        WaitFor(sent);
    }
    SetCpuPerDatagram(state, ProcessCpuSeconds() - cpuStart, sent);
    state.SetItemsProcessed(sent);
    stop = true;
    ::shutdown(rx, SHUT_RDWR);
    reader.join();
    ::close(rx);
    ::close(tx);
}
BENCHMARK(BM_PlainSocketsReference)->UseRealTime();

// Echo-requested datagrams from 64 senders, each number seen twice.
void BM_DuplicateFilter(benchmark::State& state)
{
    CDuplicateTable table;
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t n = i++ / 2;
        benchmark::DoNotOptimize(table.IsDuplicate(static_cast<uint16_t>(n), 0x0100007f, static_cast<uint16_t>(n % 64)));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DuplicateFilter);

void BM_HashSetReference(benchmark::State& state)
{
    std::unordered_set<uint64_t> seen;
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t n = i++ / 2;
        const uint64_t key = uint64_t(0x0100007f) << 32 | uint64_t(n % 64) << 16 | (n & 0xffff);
        benchmark::DoNotOptimize(seen.insert(key).second);
        if (seen.size() > 65536)
            seen.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_HashSetReference);

} // namespace

BENCHMARK_MAIN();
