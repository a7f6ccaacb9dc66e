/*
 * Keeps one channel's datagrams in a ring with a fixed number of slots, filled in one of two ways.
 * Sending advances the tail and writes there, so the tail is the newest frame and a resend counts
 * back from it. Receiving picks the slot as sequence modulo length and keeps the tail one past the
 * newest frame, head equal to tail meaning empty. Both ways share the same storage under different
 * locks, so one object must serve one direction. Inserts, loss checks and resends return 0 until
 * Initialize succeeds and again after Close.
 */
#include "QXVideo/RTPSession/CRTPTransferBuffer.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/ISendPacket.h"

#include <cstring>

namespace cohost {

// Taking both locks waits for an insert, check or resend still running; the owner must see to it
// that no new call starts after that.
CRTPTransferBuffer::~CRTPTransferBuffer()
{
    std::scoped_lock oLock(mRingMutex, mWindowMutex);
    mbOpen = false;
}

bool CRTPTransferBuffer::Refuse(const char* apOperation)
{
    if (mbOpen)
        return false;
    EngineLog("CRTPTransferBuffer::%s: CRTPTransferBuffer is Close!", apOperation);
    return true;
}

int CRTPTransferBuffer::Initialize(int aiLength, ISendPacket* apSender)
{
    std::scoped_lock oLock(mRingMutex, mWindowMutex);
    // A ring that is already open reports success but keeps its old length, sender and frames;
    // Close it first to change them.
    if (mbOpen) {
        EngineLog("CRTPTransferBuffer::Initialize: CRTPTransferBuffer is Initialize!");
        return 1;
    }
    // The receive window leaves WINDOW_MARGIN slots free, so 6 is the shortest usable length, with
    // a window of one slot.
    if (aiLength <= WINDOW_MARGIN)
        return 0;
    mpRTPFrameQueue.assign(static_cast<size_t>(aiLength), CRTP_DataFrame(1024));
    mpRTPRecvState.assign(static_cast<size_t>(aiLength), SLOT_MISSING);
    miLength = aiLength;
    mpSendPacket = apSender;
    mpSender = apSender;
    miRTPFrameHeadPos = miRTPFrameTailPos = 0;
    muLastTimestamp = 0;
    musLastSequence = 0;
    mbHasLast = false;
    mbOpen = true;
    return 1;
}

void CRTPTransferBuffer::Close()
{
    EngineLog("CRTPTransferBuffer::Close start!");
    // Both locks are needed because send and receive calls each hold only one of them while using
    // the vectors released here.
    std::scoped_lock oLock(mRingMutex, mWindowMutex);
    mpRTPFrameQueue.clear();
    mpRTPRecvState.clear();
    miLength = miRTPFrameHeadPos = miRTPFrameTailPos = 0;
    // The channel, device type and endpoint are forgotten too, so a reopened ring needs them set
    // again.
    mdwChannelID = 0;
    mbyDeviceType = 0;
    muPeerID = 0;
    mszPeerAddr.clear();
    msPeerPort = 0;
    m_bIsInter = 0;
    mbOpen = false;
    EngineLog("CRTPTransferBuffer::Close end!");
}

uint32_t CRTPTransferBuffer::GetChannelID()
{
    return Refuse("GetChannelID") ? 0 : mdwChannelID;
}

int64_t CRTPTransferBuffer::GetEndpointID()
{
    return Refuse("GetEndpointID") ? 0 : muPeerID;
}

uint8_t CRTPTransferBuffer::GetDeviceType()
{
    return Refuse("GetDeviceType") ? 255 : mbyDeviceType;
}

int CRTPTransferBuffer::SetDeviceType(uint8_t abyType)
{
    if (Refuse("SetDeviceType"))
        return 0;
    mbyDeviceType = abyType;
    return 1;
}

int CRTPTransferBuffer::AddEndpointInfo(const EndpointInfo* apInfo)
{
    if (Refuse("AddEndpointInfo"))
        return 0;
    if (apInfo == nullptr) {
        EngineLog("CRTPTransferBuffer::AddEndpointInfo: apEndpointInfo = NULL!");
        return 0;
    }
    // The window lock suffices: only the loss check sends to this stored address, while a resend
    // uses the address its caller passes.
    std::scoped_lock oLock(mWindowMutex);
    muPeerID = apInfo->iEndpointID;
    mszPeerAddr = apInfo->strAddress.substr(0, 20);
    msPeerPort = apInfo->usPort;
    m_bIsInter = apInfo->byIsInter;
    return 1;
}

int CRTPTransferBuffer::InsertSendFrame(const CRTP_DataFrame& aFrame)
{
    std::scoped_lock oLock(mRingMutex);
    if (Refuse("InsertSendFrame"))
        return 0;
    // Advancing before writing puts the first frame in slot 1 and, once the ring is full,
    // overwrites the oldest frame.
    miRTPFrameTailPos = (miRTPFrameTailPos + 1) % miLength;
    mpRTPRecvState[static_cast<size_t>(miRTPFrameTailPos)] = SLOT_PRESENT;
    mpRTPFrameQueue[static_cast<size_t>(miRTPFrameTailPos)].CopyFrom(aFrame);
    return 1;
}

int CRTPTransferBuffer::InsertRecvFrame(const CRTP_DataFrame& aFrame)
{
    std::scoped_lock oLock(mWindowMutex);
    if (Refuse("InsertRecvFrame"))
        return 0;
    const uint16_t usSequence = aFrame.GetSequenceNumber();
    const uint32_t uTimestamp = aFrame.GetTimestamp();
    // Serial-number comparisons, so both counters keep working past their wrap.
    if (mbHasLast && static_cast<int32_t>(muLastTimestamp - uTimestamp) > LATE_LIMIT) {
        // With the newest timestamp at 5000, a frame stamped 1999 is 3001 behind and refused,
        // while 2000 still passes.
        EngineLog("CRTPTransferBuffer::InsertRecvFrame: the RTP data is too late! %u:%u", muLastTimestamp, uTimestamp);
        return 0;
    }
    const int32_t iSlot = usSequence % miLength;
    const size_t slot = static_cast<size_t>(iSlot);
    if (miRTPFrameHeadPos == miRTPFrameTailPos) {
        mpRTPFrameQueue[slot].CopyFrom(aFrame);
        mpRTPRecvState[slot] = SLOT_PRESENT;
        miRTPFrameHeadPos = iSlot;
        miRTPFrameTailPos = (iSlot + 1) % miLength;
        // The first frame is the reference the next ones compare with.
        muLastTimestamp = uTimestamp;
        musLastSequence = usSequence;
        mbHasLast = true;
        return 1;
    }
    // The state alone does not prove a duplicate, since sequences one ring length apart share a
    // slot: with length 100, 105 replaces 5.
    if (mpRTPRecvState[slot] == SLOT_PRESENT && mpRTPFrameQueue[slot].GetSequenceNumber() == usSequence) {
        EngineLog("CRTPTransferBuffer::InsertRecvFrame: the RTP data has received!mdwChannelID:%u, liPos:%d, Number1:%d, Number2:%d",
                  mdwChannelID, iSlot, usSequence, mpRTPFrameQueue[slot].GetSequenceNumber());
        return 0;
    }
    mpRTPFrameQueue[slot].CopyFrom(aFrame);
    mpRTPRecvState[slot] = SLOT_PRESENT;
    if (static_cast<int16_t>(usSequence - musLastSequence) < 0)
        return 1; // an older frame (a resend): stored without moving the window
    muLastTimestamp = uTimestamp;
    musLastSequence = usSequence;
    // Steps that bring the tail one past this slot. With length 100, tail 11 and sequence 13
    // arriving, it takes 3 steps to 14; slots 11 and 12 enter the window still missing, which is
    // how CheckPacketLost finds the gap.
    int32_t iSteps = (iSlot + miLength + 1 - miRTPFrameTailPos) % miLength;
    while (iSteps-- > 0) {
        miRTPFrameTailPos = (miRTPFrameTailPos + 1) % miLength;
        // Keep WINDOW_MARGIN slots free ahead of the tail: the slot about to
        // enter the window is cleared, so it enters as missing.
        if ((miRTPFrameTailPos - miRTPFrameHeadPos + miLength) % miLength + WINDOW_MARGIN > miLength) {
            // With length 100 and head 0, the tail reaching 96 clears slot 0 and moves the head to
            // 1, so the window stays at 95 slots.
            mpRTPRecvState[static_cast<size_t>((miRTPFrameTailPos + WINDOW_MARGIN - 1) % miLength)] = SLOT_MISSING;
            miRTPFrameHeadPos = (miRTPFrameTailPos + WINDOW_MARGIN) % miLength;
        }
    }
    // A long jump may have cleared this frame's own slot on the way.
    mpRTPRecvState[slot] = SLOT_PRESENT;
    return 1;
}

int CRTPTransferBuffer::CheckPacketLost()
{
    std::scoped_lock oLock(mWindowMutex);
    if (Refuse("CheckPacketLost"))
        return 0;
    if (miRTPFrameHeadPos == miRTPFrameTailPos) {
        EngineLog("CRTPTransferBuffer::CheckPacketLost: the mpRTPFrameQueue is empty!miRTPFrameTailPos:%d, miRTPFrameHeadPos:%d",
                  miRTPFrameTailPos, miRTPFrameHeadPos);
        return 1;
    }
    std::vector<uint16_t> lost;
    const int32_t iCount = (miRTPFrameTailPos - miRTPFrameHeadPos + miLength) % miLength;
    for (int32_t k = 0; k < iCount; ++k) {
        // Walks back from the newest slot, pairing each step with one sequence number less; the
        // cast carries the number across the wrap from 0 to 65535.
        const size_t slot = static_cast<size_t>((miRTPFrameTailPos - 1 - k + 2 * miLength) % miLength);
        const uint16_t usSequence = static_cast<uint16_t>(musLastSequence - k);
        uint8_t& state = mpRTPRecvState[slot];
        if (state == SLOT_MISSING) {
            state = SLOT_FIRST_REQUEST;
            lost.push_back(usSequence);
        } else if (state >= SLOT_FIRST_REQUEST && state < SLOT_GIVEN_UP) {
            // The state counts the checks: 0 becomes 3 with a request, 3 becomes 4 silently, 4
            // becomes 5 with a request, and so on until 10 becomes 11 with the fifth and last one.
            // It advances even if the request cannot be sent, so the endpoint should be set before
            // checks begin.
            const uint8_t old = state++;
            if (old % 2 == 0)
                lost.push_back(usSequence);
        }
    }
    for (uint16_t usSequence : lost)
        SendPacketLostedID(usSequence);
    return 1;
}

// Takes no lock of its own; CheckPacketLost calls it with the window lock held, which keeps the
// endpoint fields steady.
int CRTPTransferBuffer::SendPacketLostedID(uint16_t ausSequence)
{
    if (Refuse("SendPacketLostedID"))
        return 0;
    // Port 0 marks an endpoint that was never added or was cleared by Close.
    if (msPeerPort == 0) {
        EngineLog("CRTPTransferBuffer::SendPacketLostedID: endpoint info is not set.");
        return 0;
    }
    CRTP_DataFrame oFrame(1024);
    oFrame.SetPayloadType(105);
    oFrame.SetSSRC(mdwChannelID);
    oFrame.SetPayloadSize(sizeof(CRTP_DataFrame::LostPackInfo));
    const CRTP_DataFrame::LostPackInfo info{mdwChannelID, ausSequence, 0};
    std::memcpy(oFrame.GetPayloadPtr(), &info, sizeof(info));
    return mpSendPacket ? mpSendPacket->OnSendData(oFrame.GetHeaderPtr(), oFrame.GetFrameSize(), mszPeerAddr.c_str(), msPeerPort, m_bIsInter) : 0;
}

int CRTPTransferBuffer::ReSendRTPFrame(uint16_t ausSequence, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    std::scoped_lock oLock(mRingMutex);
    if (Refuse("ReSendRTPFrame"))
        return 0;
    const CRTP_DataFrame& tail = mpRTPFrameQueue[static_cast<size_t>(miRTPFrameTailPos)];
    if (mpRTPRecvState[static_cast<size_t>(miRTPFrameTailPos)] != SLOT_PRESENT)
        return 0;
    // Unsigned 16-bit distance back from the newest frame. With the tail at sequence 10, a request
    // for 5 gives 5, and one for 11, not yet sent, gives 65535 and normally fails the length test
    // below.
    const int32_t iDistance = static_cast<uint16_t>(tail.GetSequenceNumber() - ausSequence);
    if (iDistance > miLength)
        return 0;
    const size_t slot = static_cast<size_t>((miRTPFrameTailPos - iDistance + miLength) % miLength);
    const CRTP_DataFrame& frame = mpRTPFrameQueue[slot];
    // Counting back assumes consecutive sequence numbers. After a gap, or at a distance of exactly
    // one ring length, the slot holds another frame, and this comparison keeps it from being sent.
    if (mpRTPRecvState[slot] == SLOT_PRESENT && frame.GetSequenceNumber() == ausSequence) {
        if (mpSendPacket)
            mpSendPacket->OnSendData(frame.GetHeaderPtr(), frame.GetFrameSize(), apAddress, ausPort, abyIsInter);
        EngineLog("CRTPTransferBuffer::ReSendRTPFrame:设备类型:%d,数据包(序号=%d)丢失,重发(IP=%s,Port=%d)!",
                  mbyDeviceType, ausSequence, apAddress, ausPort);
        return 1;
    }
    EngineLog("CRTPTransferBuffer::ReSendRTPFrame:设备类型:%d,序号不相等:丢失包序号:%d,本地序号:%d,队列尾：%d,队尾序号:%d.",
              mbyDeviceType, ausSequence, frame.GetSequenceNumber(), miRTPFrameTailPos, tail.GetSequenceNumber());
    return 0;
}

uint8_t CRTPTransferBuffer::GetSlotState(uint16_t ausSequence)
{
    std::scoped_lock oLock(mWindowMutex);
    // Looks only at the slot, not at the sequence stored in it, and fits receive rings, where the
    // sequence decides the slot.
    return miLength > 0 ? mpRTPRecvState[static_cast<size_t>(ausSequence % miLength)] : static_cast<uint8_t>(SLOT_MISSING);
}

int32_t CRTPTransferBuffer::GetWindowSize()
{
    std::scoped_lock oLock(mWindowMutex);
    // Adding the length handles a wrapped window: head 98 and tail 3 in a ring of 100 give 5.
    // Empty and closed rings both give 0.
    return miLength > 0 ? (miRTPFrameTailPos - miRTPFrameHeadPos + miLength) % miLength : 0;
}

} // namespace cohost
