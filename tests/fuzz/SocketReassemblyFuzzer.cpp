// Fuzz target of the kernel socket's receiving side: bytes arrive over a real
// loopback connection in chunks of varying size and the socket cuts them into
// frame bodies with the room-server or the push-server packer, as it does on
// the network thread. The first byte picks the packer (bit 0), whether the
// rest is a list of records to frame first (bit 1: each a LE16 length and
// its bytes, so whole frames reach the cutter) or raw stream bytes, and the
// chunk sizes (bits 2-4).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "RoomKernel/NetSocket/CNetSocket.h"
#include "RoomKernel/base/pack/NetPack/CNetPackCRS.h"
#include "RoomKernel/base/pack/NetPack/CNetPackMPS.h"
#include "support/LoopbackListener.h"

namespace {

// Chunk sizes a sender's writes may come in: single bytes, a frame header's
// worth, a typical segment, the socket's whole read size.
constexpr size_t kChunkSizes[8] = {1, 3, 7, 13, 64, 511, 2573, 10240};

class Harness {
public:
    Harness()
    {
        if (m_oListener.port() == 0) __builtin_trap();
    }

    // A fresh connection for every input, so no input leaves bytes behind
    // for the next one.
    bool Connect(CNetPack* apPack)
    {
        m_oSocket.Close(SHUT_RDWR);
        if (m_iPeer >= 0) close(m_iPeer);
        m_iPeer = -1;
        m_oSocket.SetNetPack(apPack);
        const uint16_t iPort = m_oListener.port();
        if (!m_oSocket.CreateSocketIpv6("127.0.0.1", iPort) || m_oSocket.SetSocketOpt() != 1
            || m_oSocket.ConntctServer("127.0.0.1", iPort) != 1)
            return false;
        m_iPeer = m_oListener.accept(2000);
        m_oSocket.SetState(CNetSocket::SOCKET_STATE_CONNECTED);
        return m_iPeer >= 0;
    }

    // Sends the chunk and lets the socket read it; false once the socket
    // reports the connection broken.
    bool Deliver(const uint8_t* apData, size_t aiLen)
    {
        size_t iSent = 0;
        while (iSent < aiLen) {
            const ssize_t n = send(m_iPeer, apData + iSent, aiLen - iSent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            iSent += size_t(n);
        }
        // Loopback bytes are queued at the receiver once send returns.
        pollfd oPoll { m_oSocket.GetSocket(), POLLIN, 0 };
        if (poll(&oPoll, 1, 2000) != 1) return false;
        return m_oSocket.RecvData() == 1;
    }

    void Drain()
    {
        uint8_t szBody[DEF_MAX_BUFFER_LEN];
        int32_t iLen = 0;
        while (m_oSocket.RecvData(szBody, int32_t(sizeof(szBody)), iLen)) {
            if (iLen < 0 || iLen > int32_t(sizeof(szBody))) __builtin_trap();
        }
    }

    CNetPackCRS m_oCrs;
    CNetPackMPS m_oMps;

private:
    test_support::LoopbackListener m_oListener;
    int m_iPeer = -1;
    CNetSocket m_oSocket;
};

Harness& GetHarness()
{
    static Harness* s_pHarness = new Harness();
    return *s_pHarness;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    if (aiSize < 1) return 0;
    Harness& h = GetHarness();
    const uint8_t byMode = apData[0];
    CNetPack* pPack = (byMode & 1) ? static_cast<CNetPack*>(&h.m_oMps) : static_cast<CNetPack*>(&h.m_oCrs);
    std::vector<uint8_t> vecStream;
    if (byMode & 2) {
        size_t i = 1;
        while (i + 2 <= aiSize) {
            const size_t iLen = std::min<size_t>(apData[i] | (size_t(apData[i + 1]) << 8), aiSize - i - 2);
            i += 2;
            uint8_t szFrame[DEF_MAX_BUFFER_LEN + 32];
            int32_t iFrameLen = sizeof(szFrame);
            if (pPack->Pack(apData + i, int32_t(iLen), szFrame, iFrameLen) > 0)
                vecStream.insert(vecStream.end(), szFrame, szFrame + iFrameLen);
            i += iLen;
        }
    } else {
        vecStream.assign(apData + 1, apData + aiSize);
    }
    if (vecStream.empty() || !h.Connect(pPack)) return 0;

    const size_t iChunk = kChunkSizes[(byMode >> 2) & 7];
    for (size_t iAt = 0; iAt < vecStream.size(); iAt += iChunk) {
        const size_t iLen = std::min(iChunk, vecStream.size() - iAt);
        if (!h.Deliver(vecStream.data() + iAt, iLen)) break;
        h.Drain();
    }
    h.Drain();
    return 0;
}
