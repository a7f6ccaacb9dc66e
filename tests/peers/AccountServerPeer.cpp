// OpenSSL's MD5 checks the password digest the client sends.
#include "peers/AccountServerPeer.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peers {
namespace {

// Binds an IPv4 datagram socket and hands its descriptor to the caller to close, or returns -1
// when the bind fails. With port 0 the system picks the port, so boundPort is read back with
// getsockname.
int bindUdp(const std::string& address, uint16_t port, uint16_t* boundPort)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    if (boundPort != nullptr) {
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        *boundPort = ntohs(addr.sin_port);
    }
    return fd;
}

// An MD5 digest is 16 bytes, so 32 hex characters; only the first 24 are kept, to compare with the
// text in a login record.
std::string md5Text24(const std::string& password)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(password.data(), password.size(), digest, &len, EVP_md5(), nullptr);
    return toHex(std::span<const uint8_t>(digest, len)).substr(0, 24);
}

// Two runs of 16 zero-padded digits and the terminator fill the 33 bytes exactly.
std::string hexToken(uint64_t a, uint64_t b)
{
    char text[33];
    std::snprintf(text, sizeof(text), "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return text;
}

} // namespace

// The first pack a server starts gets 30000. Each peer's mutex guards only that peer, so the
// shared counter has to be atomic.
std::atomic<uint16_t> AccountServerPeer::s_nextServerSequence{30000};

AccountServerPeer::AccountServerPeer(std::string_view key) : AccountServerPeer(OnPort{}, key) {}

AccountServerPeer::AccountServerPeer(OnPort on, std::string_view key) : m_cipher(key)
{
    // One port free on all three loopback addresses; a port asked for is
    // tried once.
    for (int attempt = 0; attempt < (on.port != 0 ? 1 : 20) && m_fds[2] == -1; ++attempt) {
        // A failed attempt may have bound hosts 0 and 1. They are closed first, and the reset to
        // -1 lets the checks below tell which binds of this attempt worked.
        for (int& fd : m_fds) {
            if (fd != -1) close(fd);
            fd = -1;
        }
        // With port 0, host 0 draws the port and the other two must get the same number. If 40001
        // is free on .1 but taken on .2, m_fds[2] stays -1 and the next attempt draws again.
        m_fds[0] = bindUdp(hostAddress(0), on.port, &m_port);
        if (m_fds[0] != -1) m_fds[1] = bindUdp(hostAddress(1), m_port, nullptr);
        if (m_fds[1] != -1) m_fds[2] = bindUdp(hostAddress(2), m_port, nullptr);
    }
    if (m_fds[2] == -1) {
        // The destructor does not run when this constructor throws, so whatever the last attempt
        // bound is closed here.
        for (int fd : m_fds)
            if (fd != -1) close(fd);
        throw std::runtime_error("account peer: no port free on 127.0.0.1-3");
    }
    m_strangerFd = bindUdp("127.0.0.9", 0, nullptr);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last: run copies the descriptors into its poll set once, so they must exist by then.
    m_thread = std::thread([this] { run(); });
}

AccountServerPeer::~AccountServerPeer()
{
    // The flag is set before the wake-up, so the loop sees it when poll returns. The descriptors
    // are closed only after the join, because the thread uses them until then. Replies still held
    // or not yet due are discarded.
    m_stop = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof(one));
    m_thread.join();
    for (int fd : m_fds) close(fd);
    close(m_strangerFd);
    close(m_wakeFd);
}

void AccountServerPeer::addAccount(int64_t userId, const std::string& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_passwords[userId] = password;
}

void AccountServerPeer::serveWorld(std::shared_ptr<const ServiceWorld> world)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_world = std::move(world);
}

// Applies to replies made from now on; those already queued keep the due time they were given.
void AccountServerPeer::setReplyDelay(Millis delay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replyDelay = delay;
}

void AccountServerPeer::holdReplies(std::set<uint16_t> messageIds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdIds = std::move(messageIds);
}

// Clearing the ids and taking the list under one lock means no reply can be held in between and
// left behind. The sends happen on the caller's thread, outside the lock, and go straight to
// sendFrom, so neither the reply delay nor duplication applies to them.
void AccountServerPeer::releaseHeld()
{
    std::vector<Held> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdIds.clear();
        held.swap(m_held);
    }
    for (const auto& reply : held) sendFrom(reply.fd, reply.toPort, reply.payload);
}

size_t AccountServerPeer::heldCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.size();
}

// Shares m_changed with waitForCount, so a wake-up may be for a new request instead; the predicate
// sorts that out.
bool AccountServerPeer::waitForHeld(size_t count, Millis timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_held.size() >= count; });
}

void AccountServerPeer::setSilent(std::set<int> hosts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = std::move(hosts);
}

void AccountServerPeer::setDropEverySecond(bool drop)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropEverySecond = drop;
}

void AccountServerPeer::setDuplicateReplies(bool duplicate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_duplicate = duplicate;
}

// Works once: handle sets it back to -1 when a login takes it. A negative host cancels a redirect
// still pending.
void AccountServerPeer::redirectNextLogin(int toHost)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_redirectTo = toHost;
}

void AccountServerPeer::run()
{
    pollfd fds[4] = { { m_fds[0], POLLIN, 0 }, { m_fds[1], POLLIN, 0 }, { m_fds[2], POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
    std::vector<uint8_t> buffer(65536);
    while (!m_stop) {
        const int ready = poll(fds, 4, pollTimeoutMs());
        // Runs before the check of poll's result, because a time-out is just how a delayed reply's
        // moment arrives.
        sendDueReplies();
        if (ready <= 0) continue;
        // Only the three hosts are read. The wake descriptor is never drained; it exists to end
        // the poll so that m_stop is looked at again.
        for (int host = 0; host < 3; ++host) {
            if (!(fds[host].revents & POLLIN)) continue;
            sockaddr_in from {};
            socklen_t len = sizeof(from);
            const ssize_t n = recvfrom(m_fds[host], buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0) handle(host, ntohs(from.sin_port), Bytes(buffer.begin(), buffer.begin() + n));
        }
    }
}

// Takes one datagram from decoding to reply. What does not unpack is ignored and not counted. The
// mutex is released before answer and reply, which lock it themselves; it is not recursive, so
// holding it across them would deadlock.
void AccountServerPeer::handle(int host, uint16_t fromPort, const Bytes& payload)
{
    auto request = unpackAccountPayload(m_cipher, payload);
    if (!request) return;
    bool respond = true;
    AccountPack reply;
    int redirectTo = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clientPort = fromPort;
        // m_seen advances only while dropping is on, and the first datagram is the one lost:
        // numbers 0, 2, 4 are dropped, 1, 3, 5 are served. A dropped datagram never reaches
        // m_received, but its port is already noted as the client's.
        const bool drop = m_dropEverySecond && (m_seen++ % 2 == 0);
        if (drop) return;
        m_received.push_back({ host, fromPort, *request });
        m_changed.notify_all();
        // Checked after recording, so a test can still wait for and inspect what a silent host was
        // sent.
        if (m_silent.count(host) != 0) return;
        if (request->messageId() == 102 && m_redirectTo >= 0) {
            redirectTo = m_redirectTo;
            m_redirectTo = -1;
        }
    }
    if (redirectTo >= 0) {
        // The record carries the address byte by byte, then the port all hosts share: host 2
        // becomes 127.0.0.3. The reply's user id and token stay at their defaults, as answer is
        // not called.
        reply.data = ByteWriter().u16(1).i64(0).u8(0).u8(127).u8(0).u8(0).u8(uint8_t(redirectTo + 1)).u16(m_port).take();
        respond = true;
    } else {
        reply = answer(*request, respond);
    }
    if (!respond) return;
    reply.kind = 1;
    // Echoing the sequence ties the reply to its request; a resend with the same sequence gets
    // that sequence back.
    reply.sequence = request->sequence;
    reply.prefix = request->prefix;
    const Bytes out = packAccountPayload(m_cipher, reply);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The reply is already enciphered here, so a held one goes out later exactly as it was
        // made, from the host that was asked.
        if (m_holdIds.count(request->messageId()) != 0) {
            m_held.push_back({ m_fds[host], fromPort, out });
            m_changed.notify_all();
            return;
        }
    }
    // The local pack named reply hides the method, hence this->.
    this->reply(m_fds[host], fromPort, out);
    bool duplicate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        duplicate = m_duplicate;
    }
    if (duplicate) this->reply(m_fds[host], fromPort, out);
}

// Only the peer's thread holds delayed replies, so they need no lock.
void AccountServerPeer::reply(int fd, uint16_t toPort, const Bytes& payload)
{
    Millis delay;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        delay = m_replyDelay;
    }
    if (delay.count() <= 0) {
        sendFrom(fd, toPort, payload);
        return;
    }
    const auto due = std::chrono::steady_clock::now() + delay;
    // The delay can be shortened while replies wait, so the place is searched from the back. After
    // one due in 500 ms, one due in 100 ms goes in front; equal due times keep their order.
    // sendDueReplies and pollTimeoutMs rely on the earliest being first.
    auto at = m_delayed.end();
    while (at != m_delayed.begin() && std::prev(at)->due > due) --at;
    m_delayed.insert(at, { due, fd, toPort, payload });
}

void AccountServerPeer::sendDueReplies()
{
    const auto now = std::chrono::steady_clock::now();
    auto due = m_delayed.begin();
    for (; due != m_delayed.end() && due->due <= now; ++due) sendFrom(due->fd, due->toPort, due->payload);
    m_delayed.erase(m_delayed.begin(), due);
}

// Rounds up, so that 2.3 ms left waits 3 ms instead of waking early and spinning. The clamp turns
// an overdue reply into 0, since poll takes a negative time-out as waiting without end.
int AccountServerPeer::pollTimeoutMs() const
{
    if (m_delayed.empty()) return 1000;
    const auto left = std::chrono::ceil<Millis>(m_delayed.front().due - std::chrono::steady_clock::now());
    return int(std::clamp<int64_t>(left.count(), 0, 1000));
}

// Called with the mutex held.
bool AccountServerPeer::logIn(const std::string& name, const std::string& digest, int64_t& userId, std::string& token,
                              std::string& reason)
{
    // At most 18 digits, which always fit an int64_t, so stoll cannot throw.
    const bool numeric = !name.empty() && name.size() < 19 && name.find_first_not_of("0123456789") == std::string::npos;
    userId = numeric ? std::stoll(name) : 0;
    reason = "no such user";
    if (m_world) {
        // A numeric name that is no user id is still tried as a phone number. The digest is not
        // looked at in this branch.
        auto user = numeric ? m_world->user(userId) : std::nullopt;
        if (!user) user = m_world->accountByPhone(name);
        if (!user) return false;
        userId = user->id;
        token = m_world->tokenOf(userId);
        reason.clear();
        return true;
    }
    const auto account = m_passwords.find(userId);
    if (account == m_passwords.end()) return false;
    if (digest != md5Text24(account->second)) {
        reason = "wrong password";
        return false;
    }
    // The count is taken before answer adds the session: user 1 logging in first gets
    // 000000009e3779b1 followed by 0000000000000001.
    token = hexToken(uint64_t(userId) * 2654435761u, m_sessions.size() + 1);
    reason.clear();
    return true;
}

// Builds the reply record for one request; handle adds kind, sequence and prefix. The lock is held
// throughout, as logIn requires and because the maps and the world are read here.
AccountPack AccountServerPeer::answer(const AccountPack& request, bool& respond)
{
    ByteReader in(request.data);
    in.u16();
    AccountPack reply;
    reply.userId = request.userId;
    std::lock_guard<std::mutex> lock(m_mutex);
    reply.token = request.token;
    switch (request.messageId()) {
    case 102: {
        const std::string name = in.text();
        in.u8();
        const std::string digest = in.text();
        int64_t userId = 0;
        // logIn leaves the token alone when it fails, so a refused client gets back the one it
        // sent.
        std::string token = request.token;
        std::string reason;
        const uint8_t result = logIn(name, digest, userId, token, reason) ? 1 : 0;
        if (result == 1) {
            m_tokens[userId] = token;
            // The right side is evaluated first, so the first user to log in gets 5000, not 5001.
            m_sessions[userId] = uint32_t(5000 + m_sessions.size());
            m_lastUser = userId;
        }
        reply.token = token;
        reply.data = ByteWriter()
                         .u16(103)
                         .u8(0)
                         .u8(result)
                         .i64(userId)
                         .u32(result == 1 ? m_sessions[userId] : 0)
                         .text(reason)
                         .u8(0)
                         .u8(0)
                         .text(token)
                         .take();
        return reply;
    }
    case 500: reply.data = ByteWriter().u16(501).take(); return reply;
    case 603: {
        in.u8();
        const int64_t userId = in.i64();
        // The world's balance, so the account server and the balance service agree.
        uint32_t valueSum = 300;
        // Without the clamp the cast would wrap: a balance of -1 would go out as 4294967295
        // instead of 0.
        if (m_world)
            valueSum = static_cast<uint32_t>(std::clamp<int64_t>(m_world->balance(userId), 0, UINT32_MAX));
        reply.data = ByteWriter().u16(604).i64(userId).u32(valueSum).u16(1).u8(1).u8(5).u32(300).take();
        return reply;
    }
    case 605: {
        const int64_t userId = in.i64();
        const auto worldUser = m_world ? m_world->user(userId) : std::nullopt;
        reply.data = ByteWriter()
                         .u16(606).i64(userId).text(worldUser ? worldUser->name : "user" + std::to_string(userId)).u16(3).u8(1).u32(3600)
                         .u16(1990).u8(1).u8(2).u8(86).text("GD").text("SZ").text("intro").text("mood").text("O")
                         .take();
        return reply;
    }
    case 801: reply.data = ByteWriter().u16(802).u8(1).u8(1).text("demo room").u32(1001).take(); return reply;
    case 901: {
        const uint32_t session = in.u32();
        const int64_t userId = in.i64();
        const uint8_t op = in.u8();
        const uint32_t roomId = in.u32();
        const std::string name = in.text();
        // The request's fields come back unchanged except the op, which is raised by 10: op 1 is
        // answered with 11.
        reply.data = ByteWriter().u16(901).u32(session).i64(userId).u8(uint8_t(op + 10)).u32(roomId).text(name).take();
        return reply;
    }
    case 903: {
        const int64_t userId = in.i64();
        reply.data = ByteWriter().u16(902).i64(userId).u8(1).u8(0).take();
        return reply;
    }
    // Also taken by a record shorter than two bytes, whose message id reads as 0. The request
    // stays in m_received although nothing is sent.
    default: respond = false; return reply;
    }
}

// Only the client's port is remembered, so the destination is always 127.0.0.1. It needs no lock:
// the descriptors do not change between construction and destruction.
void AccountServerPeer::sendFrom(int fd, uint16_t toPort, const Bytes& payload) const
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(toPort);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

void AccountServerPeer::sendToClient(const AccountPack& pack, int fromHost)
{
    sendRawToClient(packAccountPayload(m_cipher, pack), fromHost);
}

void AccountServerPeer::sendStrangerToClient(const AccountPack& pack)
{
    uint16_t port;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        port = m_clientPort;
    }
    sendFrom(m_strangerFd, port, packAccountPayload(m_cipher, pack));
}

// The payload goes out as given, past the delay, hold and duplicate settings. fromHost indexes
// m_fds, so it must be 0, 1 or 2, and the client must have sent something first for its port to be
// known.
void AccountServerPeer::sendRawToClient(const Bytes& payload, int fromHost)
{
    uint16_t port;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        port = m_clientPort;
    }
    sendFrom(m_fds[fromHost], port, payload);
}

void AccountServerPeer::sendForcedLogout(int fromHost)
{
    AccountPack pack;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pack.userId = m_lastUser;
        pack.token = m_tokens[m_lastUser];
        pack.sequence = s_nextServerSequence++;
    }
    // The lock has ended by now, since sendToClient leads to sendRawToClient, which takes it
    // again.
    pack.kind = 0;
    pack.data = ByteWriter().u16(401).i64(pack.userId).u8(1).u8(0).u32(0).take();
    sendToClient(pack, fromHost);
}

// Returns a copy, so the caller can go through it while the thread goes on adding.
std::vector<AccountServerPeer::Received> AccountServerPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

// The list is never cleared, so count means all requests recorded since construction, not those
// after the call.
bool AccountServerPeer::waitForCount(size_t count, Millis timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

std::string AccountServerPeer::tokenOf(int64_t userId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_tokens.find(userId);
    return it == m_tokens.end() ? std::string() : it->second;
}

uint32_t AccountServerPeer::sessionOf(int64_t userId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_sessions.find(userId);
    return it == m_sessions.end() ? 0 : it->second;
}

} // namespace peers
