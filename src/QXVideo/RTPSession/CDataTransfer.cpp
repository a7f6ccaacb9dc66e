/*
 * Binds the sending side to one UDP socket and runs the receive thread over it. Open stores the
 * sink and socket, starts the resend manager and then the thread; CloseThread undoes this by
 * lowering the open flag, closing the socket and joining. Sends on any thread fetch the socket
 * through SendingSocket, which fails once the flag is down, and the socket pointer is cleared only
 * after the join.
 */
#include "QXVideo/RTPSession/CDataTransfer.h"

#include "QXVideo/EngineLog.h"

#include <system_error>

namespace cohost {

CDataTransfer::CDataTransfer()
    : CDataTransfer(std::random_device{}())
{
}

CDataTransfer::CDataTransfer(uint32_t auSeed)
{
    std::mt19937 oGenerator(auSeed);
    // Gives 0 to 9999. NextSequence raises the counter before use, so the first number handed out
    // lies between 1 and 10000.
    muSequence = oGenerator() % 10000;
}

CDataTransfer::~CDataTransfer()
{
    CloseThread();
}

// The atomic increment gives concurrent senders different counter values. The counter is 64 bits
// wide and only the result is cut, so 65535 is followed by 65536, which goes out as 0.
uint16_t CDataTransfer::NextSequence()
{
    return static_cast<uint16_t>(++muSequence);
}

int CDataTransfer::Open(ISocketEvent* apEvent, IUDP* apSocket)
{
    if (mbOpen) {
        EngineLog("CDataTransfer::Open: CReSendManager is open!");
        return 1;
    }
    // Sink, socket and flag are in place before the thread starts, so the receive procedure can
    // rely on them from its first step.
    mpEvent = apEvent;
    mpUDPSocket = apSocket;
    mbOpen = true;
    moReSendManager.Initialize(this);
    try {
        // Counted before the thread exists, so a running thread is never missing from the count;
        // the handler takes it back when the start fails.
        ++miRecvThreads;
        mhThreadRecv = std::thread([this] {
            PacketRecvProc();
            --miRecvThreads;
        });
    } catch (const std::system_error& e) {
        --miRecvThreads;
        EngineLog("CDataTransfer::Open: 创建接收线程失败 %d ", e.code().value());
        mbOpen = false;
        moReSendManager.Close();
        mpUDPSocket = nullptr;
        return 0;
    }
    EngineLog("CDataTransfer::Open: 创建接收线程成功 %d ", 0);
    return 1;
}

void CDataTransfer::CloseThread()
{
    EngineLog("CDataTransfer::CloseThread start");
    // The flag goes down before the socket closes, so a receive thread woken by the close already
    // sees that it must end. Must not run on the receive thread itself, which cannot join itself.
    mbOpen = false;
    mWake.notify_all();
    if (IUDP* pSocket = mpUDPSocket.load())
        pSocket->Close();
    if (mhThreadRecv.joinable()) {
        EngineLog("CDataTransfer::Close mhThreadRecv 线程退出开始");
        mhThreadRecv.join();
        EngineLog("CDataTransfer::Close mhThreadRecv 线程退出结束");
    }
    // Forgotten only once the receive thread no longer reads it.
    mpUDPSocket = nullptr;
    EngineLog("CDataTransfer::CloseThread end");
}

void CDataTransfer::Close()
{
    if (mbOpen)
        CloseThread();
}

void CDataTransfer::TransferWorkFunction()
{
    if (!mbOpen) {
        EngineLog("CDataTransfer::TransferWorkFunction: CReSendManager is not open!");
        return;
    }
    moReSendManager.ReSendPass();
}

IUDP* CDataTransfer::SendingSocket() const
{
    if (!mbOpen) {
        EngineLog("CDataTransfer::OnSendData: CDataTransfer 没有打开");
        return nullptr;
    }
    IUDP* pSocket = mpUDPSocket.load();
    if (pSocket == nullptr)
        EngineLog("CDataTransfer::OnSendData: CDataTransfer mpUDPSocket == NULL");
    return pSocket;
}

int CDataTransfer::OnSendData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    IUDP* pSocket = SendingSocket();
    if (pSocket == nullptr)
        return 0;
    // Exactly 1 picks the direct send; other values take the socket's ordinary route.
    return abyIsInter == 1 ? pSocket->DirectSentTo(apData, aiLen, apAddress, ausPort)
                           : pSocket->SentTo(apData, aiLen, apAddress, ausPort);
}

int CDataTransfer::OnSendPieces(const iovec* apPieces, int aiCount, const char* apAddress, uint16_t ausPort,
                                uint8_t abyIsInter)
{
    IUDP* pSocket = SendingSocket();
    if (pSocket == nullptr)
        return 0;
    return abyIsInter == 1 ? pSocket->DirectSentPiecesTo(apPieces, aiCount, apAddress, ausPort)
                           : pSocket->SentPiecesTo(apPieces, aiCount, apAddress, ausPort);
}

int CDataTransfer::OnSendDataNeedEcho(const uint8_t*, int aiLen, const char*, uint16_t, uint8_t, const SendOptions*)
{
    // The limit is inclusive: 1024 bytes give 1, 1025 give 0.
    return mbOpen && aiLen <= MAX_CONTROL_DATA ? 1 : 0;
}

int CDataTransfer::OnSendUserData(const uint8_t*, int aiLen, const char*, uint16_t, uint8_t, const SendOptions*)
{
    if (!mbOpen || aiLen > MAX_CONTROL_DATA)
        return 0;
    EngineLog("CDataTransfer::OnSendUserData: Send Data Packet error!");
    return 1;
}

} // namespace cohost
