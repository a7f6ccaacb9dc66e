/*
 * Carries datagrams over one TCP stream: each is wrapped as a record, packed into a numbered frame
 * and sent, and on the way in stream bytes are appended to moTunnel until Unpack yields a record.
 * Create comes first, because it reopens the stream and resets the tunnel; Bind then connects and
 * registers before datagrams are exchanged. Register and RecvFromAddr share mRecord without a
 * lock, so receiving may start only after Bind has returned. Senders are serialised by
 * moSendMutex, which the receiving side does not take.
 */
#include "QXVideo/QXSocket/CUdpSocketByTcp.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/CQXSocketIni.h"
#include "QXVideo/QXSocket/SocketAddress.h"
#include "QXVideo/QXSocket/TunnelRecords.h"

#include <cstring>
#include <thread>
#include <vector>

namespace cohost {

namespace {

constexpr std::chrono::seconds kRegisterWait{5};

} // namespace

CUdpSocketByTcp::~CUdpSocketByTcp()
{
    // The qualified name shows which Close runs: a destructor does not dispatch to a derived
    // class's override.
    CUdpSocketByTcp::Close();
}

int CUdpSocketByTcp::Create()
{
    moStream.Reopen();
    // Tunnel state belongs to the previous connection and must not mix with the new stream's
    // frames.
    moTunnel.Reset();
    miSocket = moStream.GetSocket();
    mbCreated = miSocket.load() >= 0;
    return mbCreated ? 1 : 0;
}

int CUdpSocketByTcp::Bind(std::string& astrAddress, uint16_t& ausPort)
{
    const std::string strHost = CQXSocketIni::RelayHost();
    const uint16_t usPort = CQXSocketIni::RelayPort(80);
    // One deadline for the lookup, the connect and the register together.
    const auto deadline = std::chrono::steady_clock::now() + kRegisterWait;
    if (moStream.ConnectBefore(strHost.c_str(), usPort, deadline) != 1) {
        EngineLog("CUdpSocketByTcp::Bind 连接中转服务器失败 %s:%u", strHost.c_str(), usPort);
        return 0;
    }
    return Register(astrAddress, ausPort, deadline);
}

int CUdpSocketByTcp::Register(std::string& astrAddress, uint16_t& ausPort,
                              std::chrono::steady_clock::time_point deadline)
{
    std::string strName = LocalHostName().substr(0, 15);
    uint32_t ulLocal = 0;
    // A failed lookup leaves ulLocal at 0, and registering goes on with a zero address instead of
    // failing.
    ResolveIPv4(strName.c_str(), ulLocal);
    if (SendRecord(TunnelRecords::Register(ulLocal)) <= 0)
        return 0;

    // The relay answers at once or not at all: wait until the bind's deadline
    // in all, not per read, so a relay that trickles bytes cannot hold it.
    int iResult = 0;
    uint8_t chunk[1024];
    for (;;) {
        int iRecordLen = 0;
        uint16_t usSequence = 0;
        // Unpack is tried before reading, since one read may bring more than one frame: 1 gives a
        // record, below -1 tries again on what is buffered, and other results wait for more bytes.
        int iUnpack = moTunnel.Unpack(mRecord.data(), static_cast<int>(mRecord.size()), iRecordLen, usSequence);
        if (iUnpack == 1) {
            uint32_t ulAddress = 0;
            uint16_t usPort = 0;
            if (TunnelRecords::ReadRegisterReply(mRecord.data(), iRecordLen, ulAddress, usPort)) {
                astrAddress = DottedText(ulAddress);
                ausPort = usPort;
                iResult = 1;
            }
            // The first record decides: if it is not a register reply, the wait ends with 0 and
            // the outputs stay untouched.
            break;
        }
        if (iUnpack < -1)
            continue;
        int iCount = moStream.RecvBefore(chunk, sizeof(chunk), deadline);
        if (iCount <= 0 || moTunnel.Append(chunk, iCount) != 1)
            break;
    }
    if (!iResult)
        EngineLog("CUdpSocketByTcp::Register 中转服务器没有应答注册");
    return iResult;
}

int CUdpSocketByTcp::SendRecord(const std::vector<uint8_t>& aRecord)
{
    std::vector<uint8_t> frame;
    int iSent = 0;
    {
        // Numbered and sent under one lock: frames go out whole and in the
        // order of their sequence, whichever threads send.
        std::scoped_lock oLock(moSendMutex);
        if (moTunnel.PackRecord(aRecord.data(), static_cast<int>(aRecord.size()), frame) != 1)
            return -1;
        iSent = moStream.SendAll(frame.data(), static_cast<int>(frame.size()));
    }
    if (iSent != static_cast<int>(frame.size())) {
        // The pause comes after the lock is released, so a failing sender does not hold up the
        // others.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return -1;
    }
    // Counts the whole frame, so it differs from the data length the caller passed in.
    return iSent;
}

int CUdpSocketByTcp::SendTo(const void* apData, int aiLen, const char* apHost, uint16_t ausPort)
{
    uint32_t ulAddress = 0;
    if (ResolveIPv4(apHost, ulAddress))
        return SendToAddr(apData, aiLen, ulAddress, ausPort);
    // A host that does not resolve here goes to the relay as text. Both lengths must fit the
    // record's 16-bit fields, and null is ruled out before strlen.
    if (apHost == nullptr || aiLen < 0 || aiLen > 0xffff || std::strlen(apHost) > 0xffff)
        return -1;
    return SendRecord(TunnelRecords::DatagramToHost(apHost, ausPort, apData, aiLen));
}

int CUdpSocketByTcp::SendPiecesTo(const iovec* apPieces, int aiCount, const char* apHost, uint16_t ausPort)
{
    std::vector<uint8_t> oJoined;
    for (int i = 0; i < aiCount; ++i) {
        const auto* p = static_cast<const uint8_t*>(apPieces[i].iov_base);
        oJoined.insert(oJoined.end(), p, p + apPieces[i].iov_len);
    }
    return SendTo(oJoined.data(), static_cast<int>(oJoined.size()), apHost, ausPort);
}

int CUdpSocketByTcp::SendToAddr(const void* apData, int aiLen, uint32_t aulAddress, uint16_t ausPort)
{
    if (aiLen < 0 || aiLen > 0xffff)
        return -1;
    return SendRecord(TunnelRecords::DatagramToAddress(aulAddress, ausPort, apData, aiLen));
}

// A result of 0 can mean an empty datagram, one too large for the buffer, or a stream that gave no
// bytes; the sender outputs are set only when a datagram is copied out.
int CUdpSocketByTcp::RecvFromAddr(void* apBuffer, int aiLen, uint32_t& aulAddress, uint16_t& ausPort)
{
    uint8_t chunk[4096];
    for (;;) {
        int iRecordLen = 0;
        uint16_t usSequence = 0;
        int iUnpack = moTunnel.Unpack(mRecord.data(), static_cast<int>(mRecord.size()), iRecordLen, usSequence);
        if (iUnpack == 1) {
            const uint8_t* pData = nullptr;
            int iDataLen = 0;
            uint32_t ulAddress = 0;
            uint16_t usPort = 0;
            if (!TunnelRecords::ReadDatagram(mRecord.data(), iRecordLen, ulAddress, usPort, pData, iDataLen)) {
                EngineLog("CUdpSocketByTcp::RecvFromAddr 记录长度错误 %d", iRecordLen);
                continue;
            }
            if (iDataLen > aiLen)
                return 0; // larger than the caller's buffer: dropped
            std::memcpy(apBuffer, pData, static_cast<size_t>(iDataLen));
            aulAddress = ulAddress;
            ausPort = usPort;
            return iDataLen;
        }
        if (iUnpack < -1)
            continue;
        int iCount = moStream.Recv(chunk, sizeof(chunk));
        if (iCount <= 0) {
            // Keeps a caller that receives in a loop from spinning once the stream has ended.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return 0;
        }
        moTunnel.Append(chunk, iCount);
    }
}

void CUdpSocketByTcp::Close()
{
    moStream.Close();
    miSocket = -1;
    mbCreated = false;
}

} // namespace cohost
