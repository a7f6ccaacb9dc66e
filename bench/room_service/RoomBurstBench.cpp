// Room events at the rate a busy room sends them, through the whole client:
// the loopback room server's frames, the real kernel's network thread, the
// room service's queues and the main thread's delegate call.
// - A burst: 10,000 chat and gift frames written back to back in one send;
//   frames per second from that write to the last delegate call, beside a
//   plain blocking socket reading the same bytes from the same kind of peer
//   (the floor: what the loopback itself costs).
// - A steady 1,000 chat frames a second: each frame's added latency from the
//   peer's write to the delegate call on the main thread (median, 99th
//   percentile), beside the same frames read by a plain blocking socket.
// Usage: bench_room_service_burst [burst frames] [steady seconds]
#include "perf_guard/LoopbackRoom.h"
#include "platform/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using perf::Clock;

namespace {

constexpr int kGiftEvery = 4;  // one frame in four is a gift notice

// A listener on 127.0.0.1 that hands its one connection to `serve`, and the
// blocking client socket connected to it: the floor of what loopback costs.
class PlainPair {
public:
    PlainPair()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        server = ::accept(m_listen, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~PlainPair()
    {
        ::close(client);
        ::close(server);
        ::close(m_listen);
    }
    int client = -1;
    int server = -1;

private:
    int m_listen = -1;
};

bool readAll(int fd, size_t bytes)
{
    std::vector<uint8_t> buffer(64 * 1024);
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), bytes - got), 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool writeAll(int fd, const peers::Bytes& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

class Bench {
public:
    bool enter() { return room.enter(); }

    // The burst through the client: seconds from the write to the last call.
    double burst(int frames)
    {
        peers::Bytes all;
        for (int i = 0; i < frames; ++i) {
            const auto f = i % kGiftEvery == kGiftEvery - 1 ? room.giftFrame(i) : room.chatFrame(i);
            all.insert(all.end(), f.begin(), f.end());
        }
        m_burstBytes = all;
        screen->reset(size_t(frames));
        const auto start = Clock::now();
        peer.sendRaw(all);
        const bool done = loop.runUntil([&] { return screen->lines.load() >= size_t(frames); }, 60s);
        if (!done) {
            std::fprintf(stderr, "burst: only %zu of %d frames reached the main thread\n", screen->lines.load(),
                frames);
            return -1;
        }
        return std::chrono::duration<double>(screen->arrivals.back() - start).count();
    }

    // The same bytes through a plain blocking socket, from write to last byte.
    double burstFloor()
    {
        PlainPair pair;
        const auto start = Clock::now();
        std::thread writer([&] { writeAll(pair.server, m_burstBytes); });
        readAll(pair.client, m_burstBytes.size());
        const auto end = Clock::now();
        writer.join();
        return std::chrono::duration<double>(end - start).count();
    }

    // Latencies in ms of `frames` chat frames written one per millisecond.
    std::vector<double> steady(int frames)
    {
        std::vector<peers::Bytes> each;
        for (int i = 0; i < frames; ++i)
            each.push_back(room.chatFrame(i));
        std::vector<Clock::time_point> written(static_cast<size_t>(frames));
        screen->reset(size_t(frames));
        std::thread writer([&] {
            const auto start = Clock::now();
            for (int i = 0; i < frames; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000) * i);
                written[size_t(i)] = Clock::now();
                peer.sendRaw(each[size_t(i)]);
            }
            loop.wake();
        });
        loop.runUntil([&] { return screen->lines.load() >= size_t(frames); }, std::chrono::seconds(frames / 500 + 30));
        writer.join();
        std::vector<double> latency;
        const size_t got = std::min(screen->lines.load(), size_t(frames));
        for (size_t i = 0; i < got; ++i)
            latency.push_back(std::chrono::duration<double, std::milli>(screen->arrivals[i] - written[i]).count());
        if (got < size_t(frames))
            std::fprintf(stderr, "steady: only %zu of %d frames reached the main thread\n", got, frames);
        m_steadyFrames = std::move(each);
        return latency;
    }

    // The same frames at the same moments read by a plain blocking socket.
    std::vector<double> steadyFloor()
    {
        PlainPair pair;
        const size_t frames = m_steadyFrames.size();
        std::vector<Clock::time_point> written(frames);
        std::vector<double> latency;
        std::thread writer([&] {
            const auto start = Clock::now();
            for (size_t i = 0; i < frames; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000) * i);
                written[i] = Clock::now();
                writeAll(pair.server, m_steadyFrames[i]);
            }
        });
        std::vector<Clock::time_point> read(frames);
        for (size_t i = 0; i < frames; ++i) {
            readAll(pair.client, m_steadyFrames[i].size());
            read[i] = Clock::now();
        }
        writer.join();
        for (size_t i = 0; i < frames; ++i)
            latency.push_back(std::chrono::duration<double, std::milli>(read[i] - written[i]).count());
        return latency;
    }

    perf::LoopbackRoom room;
    platform::MainLoop& loop = room.loop;
    peers::RoomServerPeer& peer = room.peer;
    std::shared_ptr<perf::CountingScreen>& screen = room.screen;

private:
    peers::Bytes m_burstBytes;
    std::vector<peers::Bytes> m_steadyFrames;
};

} // namespace

int main(int argc, char** argv)
{
    const int burstFrames = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int steadySeconds = argc > 2 ? std::atoi(argv[2]) : 5;
    // Every line logs a debug line; the figures are about the work.
    platform::Log::setMinLevel(platform::LogLevel::Warning);
    Bench bench;
    if (!bench.enter()) {
        std::fprintf(stderr, "could not enter the loopback room\n");
        return 1;
    }

    const double ours = bench.burst(burstFrames);
    const double floor = bench.burstFloor();
    if (ours > 0)
        std::printf("burst of %d frames (1 in %d a gift)  %10.0f frames/s to the main thread   "
                    "plain blocking socket %10.0f frames/s   ours/floor %5.3f   goal >= 50000\n",
            burstFrames, kGiftEvery, burstFrames / ours, burstFrames / floor, floor / ours);

    const auto latency = bench.steady(steadySeconds * 1000);
    const auto floorLatency = bench.steadyFloor();
    std::printf("steady 1000 frames/s, %d s       latency median %6.3f ms  p99 %6.3f ms   "
                "plain blocking socket median %6.3f ms  p99 %6.3f ms   goal: added median <= 0.5 ms\n",
        steadySeconds, percentile(latency, 0.5), percentile(latency, 0.99), percentile(floorLatency, 0.5),
        percentile(floorLatency, 0.99));
    return 0;
}
