/*
 * Runs a small room server on a loopback port, with one thread that serves one client at a time.
 * After start has opened the port, run accepts a client and serve collects its bytes, cuts them
 * into frames and passes each record to handle, until the client leaves or stop is called. A login
 * and a two-stage key agreement are answered there, the second ending in a balance sealed under
 * the agreed key. Once logged in, the client also gets a chat line about every second. Replies are
 * packed by send, then wrapped and framed by sendRecord.
 */
#include "ConsoleRoomServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "RoomKernel/base/pack/NetPack/CNetPackCRS.h"
#include "RoomKernel/crypt/CRijndael.h"
#include "RoomKernel/crypt/MyCryptLib.h"
#include "RoomKernel/records/BaseRecords.h"
#include "RoomKernel/records/KeyAgreementRecords.h"
#include "RoomKernel/records/RoomRecord.h"
#include "RoomKernel/records/RoomUserRecords.h"
#include "RoomKernel/records/ValueAddedRecords.h"

namespace {

void WordsFromBytes(uint32_t* out, const uint8_t* in)
{
    // Words are read low byte first whatever the host's own order: bytes 01 02 00 00 give 0x0201.
    // BytesFromWords is the exact reverse.
    for (int i = 0; i < 4; ++i)
        out[i] = uint32_t(in[4 * i]) | (uint32_t(in[4 * i + 1]) << 8) | (uint32_t(in[4 * i + 2]) << 16)
            | (uint32_t(in[4 * i + 3]) << 24);
}

void BytesFromWords(uint8_t* out, const uint32_t* in)
{
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(in[i] >> (8 * b));
}

} // namespace

bool ConsoleRoomServer::start()
{
    m_listenFd = socket(AF_INET, SOCK_STREAM, 0);
    if (m_listenFd < 0) return false;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The port in addr is still 0, so bind lets the system pick a free one, and getsockname reads
    // the pick back for m_port.
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_listenFd, 1) != 0
        || getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    // Started last, so the thread finds the listening socket ready.
    m_thread = std::thread([this] { run(); });
    return true;
}

void ConsoleRoomServer::stop()
{
    m_stop.store(true);
    // The join comes before the close because the thread still polls and accepts on this
    // descriptor. Its polls time out after 100 ms, so it soon sees m_stop.
    if (m_thread.joinable()) m_thread.join();
    if (m_listenFd >= 0) close(m_listenFd);
    m_listenFd = -1;
}

void ConsoleRoomServer::run()
{
    while (!m_stop.load()) {
        pollfd p { m_listenFd, POLLIN, 0 };
        if (poll(&p, 1, 100) <= 0) continue;
        const int fd = accept(m_listenFd, nullptr, nullptr);
        if (fd < 0) continue;
        // Blocks until this client is gone; another one waits in the listen queue meanwhile.
        serve(fd);
        close(fd);
    }
}

void ConsoleRoomServer::serve(int fd)
{
    m_loggedIn = false;
    m_chatCount = 0;
    CNetPackCRS pack;
    // TCP may split a frame or join several, so bytes wait here until Unpack finds a whole one.
    // The inner loop then takes out every complete frame before reading again.
    std::vector<uint8_t> pending;
    auto lastChat = std::chrono::steady_clock::now();
    while (!m_stop.load()) {
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, 100) > 0) {
            uint8_t buffer[4096];
            const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0) return;  // the client left
            pending.insert(pending.end(), buffer, buffer + got);
            for (;;) {
                uint8_t body[DEF_MAX_BUFFER_LEN];
                int32_t bodyLen = sizeof(body);
                int32_t frameLen = 0;
                const int32_t r = pack.Unpack(pending.data(), int32_t(pending.size()), body, bodyLen, frameLen);
                if (r == 0) break;
                if (r < 0) return;  // not our protocol: drop the client
                pending.erase(pending.begin(), pending.begin() + frameLen);
                handle(fd, body, bodyLen);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // Tested on every pass, so an idle client gets its line at most about 100 ms late.
        // lastChat starts at the connection, so a login that comes after more than a second is
        // followed by a line at once.
        if (m_loggedIn && now - lastChat >= std::chrono::seconds(1)) {
            lastChat = now;
            auto line = std::make_unique<STRU_CL_CRS_CHAT_LINE_ID>();
            const std::string text = "line " + std::to_string(++m_chatCount) + " from the console room";
            line->iRoomId = m_roomId;
            line->wContentLength = uint16_t(text.size());
            std::memcpy(line->szContent, text.data(), text.size());
            line->wBodyLength = uint16_t(STRU_CL_CRS_CHAT_LINE_ID::BODY_FIXED + text.size());
            line->i64FromUserId = kChatterId;
            line->i64Sender = kChatterId;
            if (!send(fd, *line)) return;
        }
    }
}

void ConsoleRoomServer::handle(int fd, const uint8_t* record, int32_t len)
{
    if (len < 2) return;
    const uint16_t id = uint16_t(record[0] | (record[1] << 8));
    if (id == RECORD_ID_ROOM_LOGIN) {
        // The room id and user id follow the version text.
        CByteStream in(static_cast<const void*>(record), len);
        // The stream is read in order, so the id and version must be read, though unused, to reach
        // the two ids behind them.
        uint16_t skipId = 0;
        char version[11] = {};
        in.Serialize(skipId);
        in.Text(version, sizeof(version));
        in.Serialize(m_roomId);
        in.Serialize(m_userId);
        auto reply = std::make_unique<STRU_CRS_CL_LOGIN_RESULT_ID>();
        reply->iToken = 1;
        reply->byResultType = 0;
        SetRecordText(reply->szTopic, "Console room");
        SetRecordText(reply->szSalutatory, "Welcome to the console room");
        // Chat lines wait for this flag, so none can go out ahead of the login reply.
        m_loggedIn = send(fd, *reply);
        return;
    }
    if (id != RECORD_ID_KEY_AGREEMENT_CLIENT) return;
    auto exchange = std::make_unique<STRU_CL_CRS_KEY_EXCHANGE_ID>();
    if (UnpackRoomRecord(*exchange, record, len) != 1 || exchange->iLength != 16) return;
    MyCryptLib numbers;
    if (exchange->iStage == 1) {
        // The modulus and m_secret are kept in members because stage 2 arrives as a separate
        // record and needs both.
        m_modulus.assign(exchange->aValue, exchange->aValue + 16);
        uint32_t p[4], pMinus2[4], two[4], g[4], big[4];
        WordsFromBytes(p, m_modulus.data());
        std::memcpy(pMinus2, p, sizeof p);
        pMinus2[0] -= 2;  // p is odd and large: no borrow
        MyCryptLib::SetSmall(two, 2, 4);
        // Draws again until the secret lies between 2 and p - 2; for p = 23 that would be 2 to 21.
        do {
            numbers.MakeRandom(m_secret, 4);
        } while (MyCryptLib::Compare(m_secret, two, 4) < 0 || MyCryptLib::Compare(m_secret, pMinus2, 4) > 0);
        MyCryptLib::SetSmall(g, MyCryptLib::GENERATOR, 4);
        if (MyCryptLib::ModExp(big, g, m_secret, p, 4) != 0) return;
        auto key = std::make_unique<STRU_CRS_CL_SERVER_KEY_ID>();
        key->iStage = 1;
        key->iWordCount = 4;
        key->iLength = 16;
        BytesFromWords(key->aValue, big);
        send(fd, *key);
        return;
    }
    // A stage 2 with no stage 1 before it has no modulus to work with and is ignored.
    if (exchange->iStage != 2 || m_modulus.size() != 16) return;
    uint32_t p[4], a[4], k[4];
    WordsFromBytes(p, m_modulus.data());
    WordsFromBytes(a, exchange->aValue);
    // Diffie-Hellman: the client's value raised to our secret equals our value raised to the
    // client's, so both ends get the same key without sending it.
    if (MyCryptLib::ModExp(k, a, m_secret, p, 4) != 0) return;
    uint8_t keyBytes[16];
    BytesFromWords(keyBytes, k);
    CRijndael aes;
    aes.SetKey(keyBytes, nullptr, 16, 16);

    // The balance, sealed under the agreed key.
    STRU_CRS_CL_BALANCE_ID balance {};
    balance.i64UserId = m_userId;
    balance.i64Balance = kBalance;
    uint8_t plain[64] = {};
    const int32_t plainLen = PackRoomRecord(balance, plain, sizeof(plain));
    auto envelope = std::make_unique<STRU_CRS_CL_ENVELOPE_ID>();
    // Rounds up to whole 16-byte blocks: 20 becomes 32, and 32 stays 32. The bytes past the record
    // are zeros from plain's initialiser.
    envelope->iLength = (plainLen + 15) / 16 * 16;
    for (int32_t off = 0; off < envelope->iLength; off += 16) aes.EncipherBlock(plain + off, envelope->aData + off);
    send(fd, *envelope);
}

template <class R>
bool ConsoleRoomServer::send(int fd, R& record)
{
    auto buffer = std::make_unique<uint8_t[]>(ROOM_RECORD_BUFFER_LEN);
    const int32_t len = PackRoomRecord(record, buffer.get(), ROOM_RECORD_BUFFER_LEN);
    return sendRecord(fd, buffer.get(), len);
}

bool ConsoleRoomServer::sendRecord(int fd, const uint8_t* record, int32_t len)
{
    // Every record goes to the client inside the wrapper 5326.
    std::vector<uint8_t> body;
    auto put = [&](uint64_t v, int width) {
        for (int i = 0; i < width; ++i) body.push_back(uint8_t(v >> (8 * i)));
    };
    // Id, four zero bytes and the length, low byte first, make 8 bytes ahead of the record, so a
    // 20-byte record gives a 28-byte body.
    put(RECORD_ID_WRAPPER, 2);
    put(0, 4);
    put(uint16_t(len), 2);
    body.insert(body.end(), record, record + len);

    static CNetPackCRS pack;  // server thread only; its sequence runs on
    uint8_t frame[int(DEF_MAX_BUFFER_LEN) + int(CNetPackCRS::FRAME_OVERHEAD)];
    int32_t frameLen = sizeof(frame);
    if (pack.Pack(body.data(), int32_t(body.size()), frame, frameLen) < 0) return false;
    int32_t sent = 0;
    while (sent < frameLen) {
        // The socket may take only part of the frame, so the loop sends the rest. MSG_NOSIGNAL
        // turns a vanished client into an error return instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::send(fd, frame + sent, size_t(frameLen - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += int32_t(n);
    }
    return true;
}
