/*
 * Runs one pull thread that connects, reads FLV bytes into mvecReadBuffer, has flv_parse cut them
 * into tags, and moves the incomplete tail to the front for the next read. Video and audio tags
 * become ring entries of an 8-byte header (timestamp, length) plus payload, which the getters take
 * out on the reader's thread. The parsing state belongs to the pull thread while it runs; a stop
 * reaches it through m_blive, a socket shutdown and a condition variable. The URL must be set
 * before the start.
 */
#include "QXVideo/rtmp_recv/CRtmp_Recv.h"

#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <librtmp/log.h>
#include <librtmp/rtmp.h>

#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"

namespace cohost {

namespace {

uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | Be24(p + 1); }

constexpr uint8_t kStartCode[4] = { 0, 0, 0, 1 };
constexpr int32_t kTagPrefix = 15; // previous-tag size and tag header

// librtmp makes its process-wide TLS context in the first RTMP_Init with no
// lock: two pulls starting at once would each make one and one would be lost.
void InitClient(RTMP* pClient)
{
    static std::mutex s_initLock;
    std::lock_guard<std::mutex> guard(s_initLock);
    RTMP_Init(pClient);
}

} // namespace

CRtmp_Recv::CRtmp_Recv(uint32_t auRingBytes, uint32_t auReadBufferBytes)
    : mvecReadBuffer(auReadBufferBytes),
      m_pvideobuf(std::make_unique<CByteRing>(auRingBytes)),
      m_paudiobuf(std::make_unique<CByteRing>(auRingBytes))
{
    EngineLog("CRtmp_Recv CRtmp_Recv");
}

CRtmp_Recv::~CRtmp_Recv()
{
    // The pull thread uses this object's members until it ends, so it is joined before anything is
    // torn down.
    Stop_PullStream();
    CloseClient();
}

int32_t CRtmp_Recv::SetUrl(const std::string& astrUrl, int32_t aiIndex)
{
    if (astrUrl.size() > MAX_URL_CHARS) {
        EngineLog("CRtmp_Recv::SetUrl url of %zu characters refused\n", astrUrl.size());
        return 0;
    }
    // librtmp's TLS takes any certificate: a pull over rtmps would show
    // whatever a stranger on the road sends, so it is refused.
    if (strncasecmp(astrUrl.c_str(), "rtmps:", 6) == 0) {
        EngineLog("CRtmp_Recv::SetUrl rtmps refused: librtmp verifies no certificate\n");
        return 0;
    }
    // Connect reads mstrUrl on the pull thread without a lock, so the URL must not change while
    // that thread runs.
    mstrUrl = astrUrl;
    miIndex = aiIndex;
    return 1;
}

int32_t CRtmp_Recv::Start_PullStream()
{
    EngineLog("CRtmp_Recv Start_PullStream start m_prtmp:%p,index:%d\n", static_cast<void*>(m_prtmp), miIndex);
    // A thread that ended by itself is still joinable, and assigning to a joinable std::thread
    // terminates the process, so it is joined first. After that no pull thread is running and the
    // plain fields below can be reset without a lock.
    if (mhRecvThread.joinable()) Stop_PullStream();
    miUsed = 0;
    muSkipRemaining = 0;
    muLastAudioTs = 0;
    muLastVideoTs = 0;
    mbyRestart = 0;
    miFirstAudio = 1;
    mbFinished = false;
    m_bfirst_parseflv = true;
    muRetryMs = FIRST_RETRY_MS;
    // Set before the thread is created: one that saw false here would leave its loop at once.
    m_blive = true;
    try {
        mhRecvThread = std::thread([this] { Pull_RecvThread(); });
    } catch (const std::exception&) {
        m_blive = false;
    }
    EngineLog("CRtmp_Recv Start_PullStream start mhRecvThread:%d\n", mhRecvThread.joinable() ? 1 : 0);
    return mhRecvThread.joinable() ? 1 : 0;
}

int32_t CRtmp_Recv::Stop_PullStream()
{
    // Cleared before the wake-ups below, so that the thread sees the stop when its read or wait
    // returns and does not reconnect.
    m_blive = false;
    {
        // A read blocked in librtmp returns once its socket is shut down.
        std::lock_guard<std::mutex> lock(moClientMutex);
        EngineLog("CRtmp_Recv Stop_PullStream start m_prtmp:%p,mhRecvThread: not 0 :%d\n", static_cast<void*>(m_prtmp),
                  mhRecvThread.joinable() ? 1 : 0);
        // The socket is shut down but not closed here: the pull thread may still be inside librtmp
        // with this client, and frees it itself in CloseClient.
        if (m_prtmp && RTMP_IsConnected(m_prtmp)) shutdown(RTMP_Socket(m_prtmp), SHUT_RDWR);
    }
    {
        // The flag changes outside this mutex. Taking the mutex before notifying means the wake-up
        // cannot fall between the waiter's test of m_blive and its sleep, where it would be lost.
        std::lock_guard<std::mutex> lock(moWaitMutex);
        moWaitCond.notify_all();
    }
    // A thread cannot join itself, so a call made on the pull thread leaves the join to a later
    // stop.
    if (mhRecvThread.joinable() && mhRecvThread.get_id() != std::this_thread::get_id()) mhRecvThread.join();
    miUsed = 0;
    return 1;
}

void CRtmp_Recv::CloseClient()
{
    // Stop_PullStream tests and shuts down the socket under the same mutex, so the client cannot
    // be freed between those two steps. Repeated calls do nothing once m_prtmp is null.
    std::lock_guard<std::mutex> lock(moClientMutex);
    if (!m_prtmp) return;
    RTMP_Close(m_prtmp);
    RTMP_Free(m_prtmp);
    m_prtmp = nullptr;
}

// Builds a fresh client for each attempt and answers 0, or a code for the stage that failed: 255
// allocation, 254 URL, 253 connection, 252 stream. abFirst affects the log lines alone.
int32_t CRtmp_Recv::Connect(bool abFirst)
{
    if (!abFirst) EngineLog("CRtmp_Recv::Connect 1");
    CloseClient();
    RTMP* pClient = RTMP_Alloc();
    if (!pClient) return 255;
    InitClient(pClient);
    if (!abFirst) EngineLog("CRtmp_Recv::Connect 2");
    // librtmp keeps pointers into the URL text: the copy lives as long as the client.
    mvecUrlCopy.assign(mstrUrl.begin(), mstrUrl.end());
    // The string's characters are copied without their terminator, and RTMP_SetupURL expects a C
    // string.
    mvecUrlCopy.push_back('\0');
    // The same link settings on every connection, so a stop is as quick after a reconnect.
    pClient->Link.timeout = 10;
    if (!RTMP_SetupURL(pClient, mvecUrlCopy.data())) {
        if (abFirst) EngineLog("CRtmp_Recv RTMP_SetupURL error");
        RTMP_Free(pClient);
        return 254;
    }
    pClient->Link.lFlags |= RTMP_LF_LIVE;
    RTMP_SetBufferMS(pClient, 3600 * 1000);
    {
        // The client is published before the blocking calls below, so that a stop can reach its
        // socket while they wait. Until here it is local, which is why the URL failure above frees
        // it directly.
        std::lock_guard<std::mutex> lock(moClientMutex);
        m_prtmp = pClient;
    }
    if (!abFirst) EngineLog("CRtmp_Recv::Connect 3");
    // m_blive is tested again before each blocking step, so a stop that came while the client was
    // being prepared does not start another network wait.
    if (!m_blive || !RTMP_Connect(pClient, nullptr)) {
        if (abFirst) EngineLog("CRtmp_Recv::Pull_RecvThread Connect url:%s Err\n", mstrUrl.c_str());
        CloseClient();
        return 253;
    }
    if (!abFirst) EngineLog("CRtmp_Recv::Connect 4");
    if (!m_blive || !RTMP_ConnectStream(pClient, 0)) {
        if (abFirst) EngineLog("CRtmp_Recv::Pull_RecvThread ConnectStream url:%s Err\n", mstrUrl.c_str());
        CloseClient();
        return 252;
    }
    if (!abFirst) EngineLog("CRtmp_Recv::Connect 5 ret:%d\n", 0);
    return 0;
}

void CRtmp_Recv::WaitBeforeRetry()
{
    std::unique_lock<std::mutex> lock(moWaitMutex);
    // The predicate ends the wait early on a stop and sends spurious wake-ups back to sleep.
    // Successive waits are 50, 100, 200, 400, 800, 1600 and then 2000 ms.
    moWaitCond.wait_for(lock, std::chrono::milliseconds(muRetryMs), [this] { return !m_blive.load(); });
    muRetryMs = std::min(MAX_RETRY_MS, muRetryMs * 2);
}

// A failed first connection is not fatal: the loop retries until a stop. Lost connections and
// failed reads come back to the same retry branch at its top.
void CRtmp_Recv::Pull_RecvThread()
{
    // librtmp writes without MSG_NOSIGNAL: a write to a closed or shut-down
    // connection must fail with EPIPE on this thread, not end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    RTMP_LogSetLevel(RTMP_LOGCRIT);
    bool bConnected = Connect(true) == 0;
    if (bConnected)
        EngineLog("CRtmp_Recv::Pull_RecvThread ConnectStream url:%s OK m_blive:%d\n", mstrUrl.c_str(), int(m_blive.load()));
    EngineLog("CRtmp_Recv::Pull_RecvThread live:%d m_bfirst_parseflv:%d\n", int(m_blive.load()), int(m_bfirst_parseflv));
    while (m_blive) {
        // The try block sits inside the loop, so an exception is logged and the loop goes on. One
        // that escaped the thread function would end the process.
        try {
            if (!bConnected || !m_prtmp || !RTMP_IsConnected(m_prtmp)) {
                WaitBeforeRetry();
                if (!m_blive) break;
                EngineLog("CRtmp_Recv::Pull_RecvThread connect error url:%s \n", mstrUrl.c_str());
                bConnected = Connect(false) == 0;
                if (!bConnected) continue;
                ++muReconnects;
                EngineLog("CRtmp_Recv::Pull_RecvThread reconnect ok url:%s\n ", mstrUrl.c_str());
                // The new client delivers a new FLV stream with its own file header. Leftover
                // bytes or a pending skip from the old connection would put the parser out of step
                // with it.
                miUsed = 0;
                muSkipRemaining = 0;
                m_bfirst_parseflv = true;
            }
            const int32_t iRoom = int32_t(mvecReadBuffer.size()) - miUsed;
            const int32_t iRead = RTMP_Read(m_prtmp, reinterpret_cast<char*>(mvecReadBuffer.data()) + miUsed, iRoom);
            if (!m_blive) {
                EngineLog("finish Pull_RecvThread 1 index:%d\n", miIndex);
                break;
            }
            if (iRead <= 0) {
                // Logged before CloseClient, because the message still asks m_prtmp whether it is
                // connected.
                EngineLog("RTMP_Read time:%lu,nRead:%d connect:%d m_blive:%d ,index:%d\n",
                          static_cast<unsigned long>(EngineClock::NowMs()), iRead, int(RTMP_IsConnected(m_prtmp)),
                          int(m_blive.load()), miIndex);
                CloseClient();
                bConnected = false;
                continue;
            }
            // The wait shrinks back once data arrives, not on a mere connection, so a server that
            // accepts and then sends nothing is still retried ever more slowly up to the cap.
            muRetryMs = FIRST_RETRY_MS;
            miUsed += iRead;
            if (iRead < 10) continue;
            const int32_t iLeft = flv_parse(mvecReadBuffer.data(), miUsed);
            // Data that does not start as FLV ends the thread instead of leading to a
            // reconnection.
            if (iLeft < 0) {
                EngineLog(" flv_parse error not_parse_size:%d\n", miUsed);
                break;
            }
            // The unparsed tail moves to the front: with miUsed 1000 and iLeft 120, bytes 880 to
            // 999 go to 0 to 119. The two ranges may overlap, hence memmove.
            memmove(mvecReadBuffer.data(), mvecReadBuffer.data() + (miUsed - iLeft), size_t(iLeft));
            miUsed = iLeft;
        } catch (const std::exception& e) {
            EngineLog("CRtmp_Recv::Pull_RecvThread exception %s\n", e.what());
        }
    }
    EngineLog(" finish Pull_RecvThread start index:%d\n", miIndex);
    // The client is closed before mbFinished is set, so whoever sees IsFinished finds the
    // connection already gone.
    CloseClient();
    mbFinished = true;
    EngineLog("finish Pull_RecvThread ok index:%d\n", miIndex);
}

// Does the loop's keep, parse and compact steps for bytes handed in by a caller. It uses miUsed
// and the read buffer without a lock, so it must not run beside the pull thread.
int32_t CRtmp_Recv::OnReadBytes(const uint8_t* apData, int32_t aiLength)
{
    if (aiLength <= 0) return 0;
    const int32_t iTake = std::min(aiLength, int32_t(mvecReadBuffer.size()) - miUsed);
    memcpy(mvecReadBuffer.data() + miUsed, apData, size_t(iTake));
    miUsed += iTake;
    if (aiLength < 10) return 0;
    const int32_t iLeft = flv_parse(mvecReadBuffer.data(), miUsed);
    if (iLeft < 0) return iLeft;
    memmove(mvecReadBuffer.data(), mvecReadBuffer.data() + (miUsed - iLeft), size_t(iLeft));
    miUsed = iLeft;
    return iLeft;
}

// Walks the buffer with pos, which stands at the start of a tag's prefix on each turn. With two
// whole tags and 40 bytes of a third it handles the two and answers 40; the caller must present
// those bytes again, followed by new ones.
int32_t CRtmp_Recv::flv_parse(const uint8_t* apBuffer, int32_t aiSize)
{
    if (!apBuffer || aiSize <= 0) return 0;
    int32_t pos = 0;
    if (muSkipRemaining > 0) {
        // An oversized tag may span several reads: with 5000 bytes still to drop and 3000 at hand,
        // all 3000 go and 2000 remain for the next call.
        const uint32_t uDrop = std::min<uint32_t>(muSkipRemaining, uint32_t(aiSize));
        muSkipRemaining -= uDrop;
        pos = int32_t(uDrop);
        if (pos == aiSize) return 0;
    }
    if (m_bfirst_parseflv) {
        if (aiSize - pos < 9) return aiSize - pos;
        if (memcmp(apBuffer + pos, "FLV", 3) != 0) {
            EngineLog("not flv header");
            return -1;
        }
        memcpy(mbyFlvHeader, apBuffer + pos, 9);
        m_bfirst_parseflv = false;
        pos += 9;
    }
    while (pos < aiSize) {
        // The prefix is 4 bytes of previous-tag size plus an 11-byte tag header. The size field
        // also comes before the first tag, so one layout serves every turn.
        if (pos + kTagPrefix > aiSize) return aiSize - pos;
        const uint8_t* pTag = apBuffer + pos + 4;
        memcpy(mbyTagHeader, pTag, 11);
        const uint8_t byType = pTag[0] & 0x1F;
        const uint32_t uDataSize = Be24(pTag + 1);
        // FLV stores the low 24 bits first and the top 8 in a separate byte: 00 00 10 followed by
        // 01 gives 0x01000010.
        const uint32_t uTimestamp = Be24(pTag + 4) | uint32_t(pTag[7]) << 24;
        // Held in 64 bits so that adding the tag's size cannot overflow.
        const int64_t d = int64_t(pos) + kTagPrefix;
        if (d + uDataSize > aiSize) {
            if (uint64_t(uDataSize) + kTagPrefix > mvecReadBuffer.size()) {
                // It can never be whole in the read buffer: drop it as it streams past.
                EngineLog("CRtmp_Recv::flv_parse tag of %u bytes skipped\n", uDataSize);
                // For a tag of 6000000 bytes at pos 0 with 1000 bytes read, 15 + 6000000 - 1000 =
                // 5999015 bytes are still to come. Waiting for the whole tag would fill the buffer
                // without ever completing it.
                muSkipRemaining = uint32_t(d + uDataSize - aiSize);
                return 0;
            }
            return aiSize - pos;
        }
        const uint8_t* pData = apBuffer + d;
        switch (byType) {
        case 9: ParseVideoTag(pData, uDataSize, uTimestamp); break;
        case 8: ParseAudioTag(pData, uDataSize, uTimestamp); break;
        case 18: break;
        default:
            EngineLog("flv parse error !!!!!! :%d,%d,%d\n", apBuffer[0], aiSize > 1 ? apBuffer[1] : 0,
                      aiSize > 2 ? apBuffer[2] : 0);
            break;
        }
        pos = int32_t(d + uDataSize);
    }
    return 0;
}

// Works in two passes: the first checks the NAL lengths and adds up the output size, the second
// stages the bytes. Nothing touches the ring until the tag is known to be sound and to fit.
void CRtmp_Recv::ParseVideoTag(const uint8_t* apData, uint32_t auSize, uint32_t auTimestamp)
{
    if (auSize < 5) {
        EngineLog("CRtmp_Recv::flv_parse video tag of %u bytes dropped\n", auSize);
        return;
    }
    const bool bKey = (apData[0] >> 4) == 1;
    const uint8_t byPacketType = apData[1];
    // The five bytes are the frame and codec byte, the packet type and a 3-byte composition
    // offset. The offset is not passed on, so readers get the tag's own timestamp.
    const uint8_t* pPayload = apData + 5;
    const uint32_t uPayload = auSize - 5;
    if (byPacketType == 0) {
        EngineLog("CRtmp_Recv::flv_parse have avc sequence header");
        // The sets are kept for later key frames. A sequence header that is too short empties
        // them, and bHaveSets then turns insertion off.
        moAvcRecord.OnData(pPayload, uPayload);
        return;
    }
    if (byPacketType != 1) return;

    // Every NAL unit must lie inside the tag; a frame with one that does not is dropped.
    // A key frame without its own parameter sets gets the sequence header's in
    // front of its first IDR slice, so a viewer joining mid-stream can decode.
    const std::vector<uint8_t>& sps = moAvcRecord.GetSps();
    const std::vector<uint8_t>& pps = moAvcRecord.GetPps();
    const bool bHaveSets = !sps.empty() && !pps.empty();
    uint32_t uTotal = 0;
    uint32_t uNalBytes = 0;
    uint32_t uOffset = 0;
    bool bSetsSeen = false;
    uint32_t uInsertBefore = UINT32_MAX; // payload offset of the IDR slice that gets the sets
    while (uPayload - uOffset >= 4) {
        const uint32_t uNal = Be32(pPayload + uOffset);
        // Compared by subtraction, which the loop condition keeps from going below zero. Adding 4
        // to a length of 0xFFFFFFFF would wrap to 3 and pass.
        if (uNal > uPayload - uOffset - 4) {
            EngineLog("CRtmp_Recv::flv_parse NAL of %u bytes past the tag, frame dropped, time:%u\n", uNal, auTimestamp);
            return;
        }
        if (uNal > 0) {
            const uint8_t byType = pPayload[uOffset + 4] & 0x1F;
            // NAL types 7 and 8 are SPS and PPS, 5 is an IDR slice. Either set found ahead of the
            // slice is enough to suppress the insertion.
            if (byType == 7 || byType == 8) bSetsSeen = true;
            if (byType == 5 && !bSetsSeen && bHaveSets && uInsertBefore == UINT32_MAX) uInsertBefore = uOffset;
        }
        uOffset += 4 + uNal;
        uNalBytes += 4 + uNal;
    }
    // One to three bytes left at the end cannot hold a length field. They are logged and left out,
    // and the complete NAL units before them still form the frame.
    if (uNalBytes != uPayload)
        EngineLog("CRtmp_Recv::flv_parse parse video frame error total_nalsize:%d, datasize - sizeof(videodata):%d,time:%u\n",
                  int(uNalBytes), int(uPayload), auTimestamp);
    if (uNalBytes == 0) return;
    // Each 4-byte length is replaced by a 4-byte start code, so the NAL total does not change.
    // Inserted sets add two start codes and their data: 20 bytes of SPS and 4 of PPS add 32.
    const uint32_t uSetsBytes = uInsertBefore == UINT32_MAX ? 0 : uint32_t(8 + sps.size() + pps.size());
    uTotal = uNalBytes + uSetsBytes;
    CByteRing& ring = *m_pvideobuf;
    // Stage does not check for room, so this must come first. When the ring is full the new frame
    // is dropped whole and those already stored stay.
    if (uint64_t(ring.Free()) < uint64_t(uTotal) + 8) {
        EngineLog("CRtmp_Recv::flv_parse m_pvideobuf dont have enough space to write !!!!!!!!!!");
        return;
    }
    const uint32_t uHeader[2] = { auTimestamp, uTotal };
    ring.Stage(0, uHeader, 8);
    uint32_t uAt = 8;
    for (uOffset = 0; uOffset < uNalBytes;) {
        // UINT32_MAX, meaning no insertion, cannot match here because uOffset stays below
        // uNalBytes.
        if (uOffset == uInsertBefore) {
            ring.Stage(uAt, kStartCode, 4);
            ring.Stage(uAt + 4, sps.data(), uint32_t(sps.size()));
            uAt += 4 + uint32_t(sps.size());
            ring.Stage(uAt, kStartCode, 4);
            ring.Stage(uAt + 4, pps.data(), uint32_t(pps.size()));
            uAt += 4 + uint32_t(pps.size());
        }
        const uint32_t uNal = Be32(pPayload + uOffset);
        ring.Stage(uAt, kStartCode, 4);
        ring.Stage(uAt + 4, pPayload + uOffset + 4, uNal);
        uAt += 4 + uNal;
        uOffset += 4 + uNal;
    }
    // Publishes header and payload in one step; ReadFrame relies on this when it finds a header.
    ring.Commit(uTotal + 8);
    EngineLog("CRtmp_Recv::flv_parse video frame timestamp:%u key:%d size:%u\n", auTimestamp, int(bKey), uTotal);
}

void CRtmp_Recv::ParseAudioTag(const uint8_t* apData, uint32_t auSize, uint32_t auTimestamp)
{
    if (auSize < 2) {
        EngineLog("CRtmp_Recv::flv_parse audio tag of %u bytes dropped\n", auSize);
        return;
    }
    // The first byte describes the sound format, the second tells an AAC sequence header (0) from
    // raw data (1).
    memcpy(mbyAudioTagHeader, apData, 2);
    const uint8_t byPacketType = apData[1];
    const uint32_t uPayload = auSize - 2;
    if (byPacketType == 0) {
        // The config goes to mbyAacConfig and not into the ring. One shorter than two bytes leaves
        // the earlier value.
        if (uPayload >= 2) memcpy(mbyAacConfig, apData + 2, 2);
        EngineLog("CRtmp_Recv::flv_parse have aac sequence header");
        return;
    }
    if (byPacketType != 1 || uPayload == 0) return;
    CByteRing& ring = *m_paudiobuf;
    if (ring.Free() < uPayload + 8) {
        EngineLog("CRtmp_Recv::flv_parse m_paudiobuf dont have enough space to write !!!!!!!!!!");
        return;
    }
    const uint32_t uHeader[2] = { auTimestamp, uPayload };
    ring.Stage(0, uHeader, 8);
    ring.Stage(8, apData + 2, uPayload);
    ring.Commit(uPayload + 8);
    EngineLog("CRtmp_Recv::flv_parse m_paudio get audio frame timestamp:%u\n", auTimestamp);
}

// On -1 arFrame is unchanged. The timestamp and length are filled in after the payload has been
// copied.
int32_t CRtmp_Recv::ReadFrame(CByteRing* apRing, STRU_RTMP_FRAME& arFrame, const char* apszKind)
{
    if (!apRing) {
        EngineLog("CRtmp_Recv::Get%sData m_p%sbuf == NULL index:%d\n", apszKind, apszKind, miIndex);
        return -1;
    }
    uint32_t uHeader[2];
    if (!apRing->Peek(uHeader, 8)) return -1;
    // Header and payload were committed together: both are there.
    if (uint64_t(uHeader[1]) + 8 > apRing->Stored()) return -1;
    // Skipping the frame lets those queued behind it through; left in place, it would fail every
    // later call with the same capacity.
    if (!arFrame.buf || uHeader[1] > arFrame.capacity) {
        EngineLog("CRtmp_Recv::Get%sData frame of %u bytes larger than %u, dropped\n", apszKind, uHeader[1],
                  arFrame.capacity);
        apRing->Skip(8 + uHeader[1]);
        return -1;
    }
    apRing->Peek(arFrame.buf, uHeader[1], 8);
    // Skipped after the copy, because the writer may reuse these bytes as soon as the read index
    // moves.
    apRing->Skip(8 + uHeader[1]);
    arFrame.timestamp = uHeader[0];
    arFrame.length = uHeader[1];
    return 0;
}

int32_t CRtmp_Recv::GetVideoData(STRU_RTMP_FRAME& arFrame) { return ReadFrame(m_pvideobuf.get(), arFrame, "Video"); }

int32_t CRtmp_Recv::GetAudioData(STRU_RTMP_FRAME& arFrame) { return ReadFrame(m_paudiobuf.get(), arFrame, "Audio"); }

} // namespace cohost
