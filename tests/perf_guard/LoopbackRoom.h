// The logged-in client in room 42 of the loopback room server, on the real
// room kernel, with a screen that counts what reaches the main thread: what
// the room benchmarks and the memory guard share. The main loop runs on the
// real clock on the constructing thread; every wait is bounded.
#pragma once

#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomWebClientDelegate.h"
#include "peers/RoomEventRecords.h"
#include "peers/RoomRecords.h"
#include "peers/RoomServerPeer.h"
#include "platform/AppHome.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "room_service/RoomKernelBinding.h"
#include "room_service/VMRoomWebClientManager.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace perf {

using Clock = std::chrono::steady_clock;

// Counts the lines and departures the main thread hears, and when the n-th
// line arrived (for as many as reset() made room for).
class CountingScreen : public VMRoomWebClientDelegate {
public:
    // The room screen, as the client asks of its delegate.
    bool respondsToSelector(std::string_view selector) const override { return selector == "OnLoginRoomSucc"; }
    bool isKindOfClass(std::string_view name) const override { return name == "VMDirectSeedingCtrl"; }
    void OnLoginRoomSucc() override { loggedIn = true; }
    void OnPublicChatNotify(Message) override { arrived(); }
    void OnPrivateChatNotify(Message) override { arrived(); }
    void OnUserLeave(int64_t) override { left.store(left.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

    void reset(size_t timed)
    {
        arrivals.assign(timed, Clock::time_point{});
        lines = 0;
        left = 0;
    }

    bool loggedIn = false;
    // Written on the main thread only; atomics so a peer thread may watch.
    std::atomic<size_t> lines{0};
    std::atomic<size_t> left{0};
    std::vector<Clock::time_point> arrivals;

private:
    void arrived()
    {
        const auto n = lines.load(std::memory_order_relaxed);
        if (n < arrivals.size())
            arrivals[n] = Clock::now();
        lines.store(n + 1, std::memory_order_relaxed);
    }
};

// The resident memory of this process in bytes, as the kernel counts it.
inline int64_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            int64_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

class LoopbackRoom {
public:
    static constexpr int64_t kAnchor = 5566;

    LoopbackRoom()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-loopback-room-XXXXXX").string();
        m_home = ::mkdtemp(pattern.data());
        platform::AppHome::setHome(m_home);
        loop.bindToCurrentThread();
        loop.useVirtualClock(false);
        // Every room login asks the red-packet service: a port that refuses
        // keeps those requests on this machine.
        platform::UserDefaults::standard().set("VMHongBaoHost", std::string("http://127.0.0.1:1/"));
        roomservice::setSdkKernelFactoryForTesting({});
        roomservice::resetKernelBindingForTesting();
        client = VMRoomWebClientManager::replaceWebClientForTesting();
        client->setNetworkProbe([] { return 1; });
        user->ID = 1001;
        user->setName("alice");
        user->setPassword("secret");
        VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
        client->createRoomObject();
    }

    ~LoopbackRoom()
    {
        client->setDelegate({});
        client->LogOutRoom();
        peer.waitForDisconnect();
        loop.drain();
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    LoopbackRoom(const LoopbackRoom&) = delete;
    LoopbackRoom& operator=(const LoopbackRoom&) = delete;

    // Logs into room 42 and waits until the greeting reached the screen and
    // what the login brings has settled.
    bool enter()
    {
        const nlohmann::json room = {
            {"roomid", 42}, {"stype", 1}, {"id", kAnchor},
            {"ip", nlohmann::json::array({{{"ip", peer.host()}, {"port", peer.port()}, {"isp", 0}}})},
        };
        if (!client->liveZovuUserLoginRoom(room))
            return false;
        client->setDelegate(screen);
        auto login = peer.waitForLogin();
        if (!login || !login->ok() || !peer.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome"}))
            return false;
        using namespace std::chrono_literals;
        if (!loop.runUntil([&] { return screen->loggedIn && screen->lines.load() >= 1; }, 10s))
            return false;
        loop.runUntil([] { return false; }, 200ms);
        return true;
    }

    // Frames as the server writes them, each in the peer's next sequence.
    peers::Bytes chatFrame(int i)
    {
        const std::string text = "line " + std::to_string(i) + " of the busy room";
        return peer.frame(peers::encodeWrapper(
            peers::encodeChat({.roomId = 42, .type = 0, .fromUserId = 7 + i % 50, .content = text})));
    }
    // 66 of a kind: enough for a public line whatever the gift costs.
    peers::Bytes giftFrame(int i)
    {
        return peer.frame(peers::encodeWrapper(peers::encodeGiftNoticeWithType({.fromUserId = 7 + i % 50,
            .toUserId = kAnchor, .giftId = 3, .giftName = "Star", .count = 66, .fromName = "fan",
            .toName = "anchor", .packMark = i + 1})));
    }
    peers::Bytes enterFrame(int64_t userId)
    {
        return peer.frame(peers::encodeWrapper(
            peers::encodeLiveUserEntered({.userId = userId, .name = "guest" + std::to_string(userId)})));
    }
    peers::Bytes leaveFrame(int64_t userId) { return peer.frame(peers::encodeWrapper(peers::encodeUserLeft(userId))); }

    // Runs the main loop until the screen heard `lines` lines and `left`
    // departures in all since the last reset.
    bool waitForScreen(size_t lines, size_t left, std::chrono::milliseconds timeout)
    {
        return loop.runUntil(
            [&] { return screen->lines.load() >= lines && screen->left.load() >= left; }, timeout);
    }

    platform::MainLoop& loop = platform::MainLoop::main();
    peers::RoomServerPeer peer;
    std::shared_ptr<VMRoomWebClientManager> client;
    std::shared_ptr<VMCurrentUserItem> user = std::make_shared<VMCurrentUserItem>();
    std::shared_ptr<CountingScreen> screen = std::make_shared<CountingScreen>();

private:
    std::filesystem::path m_home;
};

// One busy room's traffic in rounds: per round `chats` chat lines, `gifts`
// gift notices and `users` users entering and leaving again, each round
// awaited on the main thread before the next goes out.
struct Traffic {
    int rounds = 0;
    int chats = 0;
    int gifts = 0;
    int users = 0;
};

// Sends the traffic; after every round calls `sample(round)`. False when a
// round did not reach the screen within its bound (the error on stderr).
template <class Sample> bool sendTraffic(LoopbackRoom& room, const Traffic& traffic, Sample sample)
{
    using namespace std::chrono_literals;
    int line = 0;
    int64_t guest = 600000;
    for (int round = 0; round < traffic.rounds; ++round) {
        peers::Bytes all;
        auto append = [&all](const peers::Bytes& f) { all.insert(all.end(), f.begin(), f.end()); };
        const int total = traffic.chats + traffic.gifts;
        for (int i = 0; i < total; ++i, ++line) {
            // Gifts spread among the lines.
            const bool gift = traffic.gifts > 0 && int64_t(i) * traffic.gifts / total
                != int64_t(i + 1) * traffic.gifts / total;
            append(gift ? room.giftFrame(line) : room.chatFrame(line));
        }
        for (int i = 0; i < traffic.users; ++i)
            append(room.enterFrame(guest + i));
        for (int i = 0; i < traffic.users; ++i)
            append(room.leaveFrame(guest + i));
        guest += traffic.users;
        room.screen->reset(0);
        if (!room.peer.sendRaw(all)) {
            std::fprintf(stderr, "round %d: the peer could not send\n", round);
            return false;
        }
        if (!room.waitForScreen(size_t(total), size_t(traffic.users), 60s)) {
            std::fprintf(stderr, "round %d: %zu of %d lines and %zu of %d departures arrived\n", round,
                room.screen->lines.load(), total, room.screen->left.load(), traffic.users);
            return false;
        }
        sample(round);
    }
    return true;
}

} // namespace perf
