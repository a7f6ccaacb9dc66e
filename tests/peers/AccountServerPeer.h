// A loopback account server for the account kernel's tests and the sandbox:
// one UDP port on 127.0.0.1, .2 and .3, its own codec (AccountCodec). It logs
// in its accounts (a numeric name is the user id; the password is checked
// through the 24-character MD5 text the client sends) or, once given a demo
// world, the world's users as its HTTP services do, answers 103, 501,
// 604, 606, 802, 901 and 902, and plays what a test scripts: dropping
// datagrams, answering twice or late, sending a redirect or a status change, or
// sending from an address the client never wrote to. One thread receives
// and answers; the script and accessors may be used from any thread.
// Destruction stops and joins the thread.
#pragma once

#include "peers/AccountCodec.h"
#include "peers/LoopbackServer.h"
#include "peers/ServiceWorld.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class AccountServerPeer {
public:
    struct Received {
        int host;               // 0, 1, 2: 127.0.0.1, .2, .3
        uint16_t fromPort;
        AccountPack pack;
    };

    explicit AccountServerPeer(std::string_view key = "Tk,wbnlr");
    // On the given port (0: any free one) of all three addresses: the
    // process's account kernel keeps the port it was first configured with,
    // so the cases of one process that log in through it each make a peer on
    // the same port. Throws when that port is taken.
    struct OnPort {
        uint16_t port = 0;
    };
    explicit AccountServerPeer(OnPort on, std::string_view key = "Tk,wbnlr");
    ~AccountServerPeer();
    AccountServerPeer(const AccountServerPeer&) = delete;
    AccountServerPeer& operator=(const AccountServerPeer&) = delete;

    uint16_t port() const { return m_port; }
    static std::string hostAddress(int host) { return "127.0.0." + std::to_string(host + 1); }

    // An account: its numeric user id is its name too.
    void addAccount(int64_t userId, const std::string& password);
    // Logs in the world's users instead: by phone or by numeric id, with any
    // password, each given the token the world's HTTP services know.
    void serveWorld(std::shared_ptr<const ServiceWorld> world);

    // Script. Every datagram of the given hosts goes unanswered.
    void setSilent(std::set<int> hosts);
    // Every second datagram received is dropped before it is read.
    void setDropEverySecond(bool drop);
    // Every reply goes out twice.
    void setDuplicateReplies(bool duplicate);
    // Every reply goes out that long after its request came (0: at once).
    void setReplyDelay(Millis delay);
    // The next login gets a redirect (record 1) to that host instead of a result.
    void redirectNextLogin(int toHost);
    // Replies to requests of these message ids are kept back (resends'
    // replies too) until releaseHeld sends them all, in the order they were made.
    void holdReplies(std::set<uint16_t> messageIds);
    void releaseHeld();
    // Replies kept back so far; waits (bounded) until there are `count`.
    size_t heldCount() const;
    bool waitForHeld(size_t count, Millis timeout = kPeerWait) const;

    // Sends a pack to the client's last address, from host `fromHost`, or
    // from a socket of no host at all (a stranger).
    void sendToClient(const AccountPack& pack, int fromHost);
    void sendStrangerToClient(const AccountPack& pack);
    void sendRawToClient(const Bytes& payload, int fromHost);
    // A status change (401, new state 0) for the logged-in user.
    void sendForcedLogout(int fromHost);

    std::vector<Received> received() const;
    // Waits until `count` datagrams have come; false after the time-out.
    bool waitForCount(size_t count, Millis timeout = kPeerWait) const;
    // The token and session value given to a user at its last login.
    std::string tokenOf(int64_t userId) const;
    uint32_t sessionOf(int64_t userId) const;
    const AccountCipher& cipher() const { return m_cipher; }

private:
    void run();
    void handle(int host, uint16_t fromPort, const Bytes& payload);
    AccountPack answer(const AccountPack& request, bool& respond);
    void sendFrom(int fd, uint16_t toPort, const Bytes& payload) const;
    void reply(int fd, uint16_t toPort, const Bytes& payload);
    void sendDueReplies();
    int pollTimeoutMs() const;
    bool logIn(const std::string& name, const std::string& digest, int64_t& userId, std::string& token,
               std::string& reason);

    struct Delayed {
        std::chrono::steady_clock::time_point due;
        int fd;
        uint16_t toPort;
        Bytes payload;
    };

    AccountCipher m_cipher;
    int m_fds[3] = { -1, -1, -1 };
    int m_strangerFd = -1;
    int m_wakeFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Received> m_received;
    std::map<int64_t, std::string> m_passwords;
    std::map<int64_t, std::string> m_tokens;
    std::map<int64_t, uint32_t> m_sessions;
    std::set<int> m_silent;
    bool m_dropEverySecond = false;
    bool m_duplicate = false;
    int m_redirectTo = -1;
    Millis m_replyDelay { 0 };
    std::set<uint16_t> m_holdIds;
    struct Held {
        int fd;
        uint16_t toPort;
        Bytes payload;
    };
    std::vector<Held> m_held;
    std::vector<Delayed> m_delayed;  // in the order they fall due
    std::shared_ptr<const ServiceWorld> m_world;
    size_t m_seen = 0;
    uint16_t m_clientPort = 0;
    int64_t m_lastUser = 0;
    // Sequences of the packs the server starts, numbered across every peer of
    // the process: the process's one kernel drops a pack whose sequence it
    // heard from the same address and port in the last 48 s, and a server
    // never repeats one that soon.
    static std::atomic<uint16_t> s_nextServerSequence;
    std::thread m_thread;
};

} // namespace peers
