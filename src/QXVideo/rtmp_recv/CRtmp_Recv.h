// Pulls one mic's RTMP live stream with librtmp on a thread of its own, cuts
// the FLV byte stream into frames and files each H.264 access unit (as Annex
// B) and each raw AAC frame into its own lock-free ring; the mic's receive
// channel takes them out on its output device's thread. Every size read from
// the stream is checked before use. Owners share it (std::shared_ptr): its
// thread is joined by Stop_PullStream, never left to free the object itself.
// Not a player: it neither decodes nor paces.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QXVideo/rtmp_recv/CAVCDecoderConfigurationRecord.h"
#include "QXVideo/rtmp_recv/CByteRing.h"
#include "QXVideo/rtmp_recv/STRU_RTMP_FRAME.h"

struct RTMP;

namespace cohost {

class CRtmp_Recv {
public:
    static constexpr uint32_t READ_BUFFER_BYTES = 0x500000;
    static constexpr uint32_t RING_BYTES = 4u << 20;
    static constexpr size_t MAX_URL_CHARS = 254;
    // Reconnection waits double from the first to the cap.
    static constexpr uint32_t FIRST_RETRY_MS = 50;
    static constexpr uint32_t MAX_RETRY_MS = 2000;

    explicit CRtmp_Recv(uint32_t auRingBytes = RING_BYTES, uint32_t auReadBufferBytes = READ_BUFFER_BYTES);
    ~CRtmp_Recv();
    CRtmp_Recv(const CRtmp_Recv&) = delete;
    CRtmp_Recv& operator=(const CRtmp_Recv&) = delete;

    // Refuses (answers 0) a URL longer than 254 characters.
    int32_t SetUrl(const std::string& astrUrl, int32_t aiIndex);
    int32_t Start_PullStream();
    // Clears the running flag, wakes a pending read and joins the thread.
    int32_t Stop_PullStream();

    // Bytes as librtmp delivers them: kept, and parsed once at least 10 came
    // in this read. Answers flv_parse's result (or 0 when not parsed).
    int32_t OnReadBytes(const uint8_t* apData, int32_t aiLength);
    // Answers how many bytes at the end form an incomplete tag, or −1 when
    // the stream is not FLV.
    int32_t flv_parse(const uint8_t* apBuffer, int32_t aiSize);

    // 0 and a frame, or −1: no frame yet, or one larger than the caller's
    // capacity (dropped).
    int32_t GetVideoData(STRU_RTMP_FRAME& arFrame);
    int32_t GetAudioData(STRU_RTMP_FRAME& arFrame);

    // Kept by the reading receive channel.
    int32_t GetFirstAudio() const { return miFirstAudio.load(); }
    void SetFirstAudio(int32_t aiValue) { miFirstAudio.store(aiValue); }
    uint32_t GetLastAudioTimestamp() const { return muLastAudioTs.load(); }
    void SetLastAudioTimestamp(uint32_t auValue) { muLastAudioTs.store(auValue); }
    uint32_t GetLastVideoTimestamp() const { return muLastVideoTs.load(); }
    void SetLastVideoTimestamp(uint32_t auValue) { muLastVideoTs.store(auValue); }
    uint8_t GetRestart() const { return mbyRestart.load(); }
    void SetRestart(uint8_t abyValue) { mbyRestart.store(abyValue); }

    bool IsLive() const { return m_blive.load(); }
    bool IsFinished() const { return mbFinished.load(); }
    int32_t GetIndex() const { return miIndex; }
    const std::string& GetUrl() const { return mstrUrl; }
    const uint8_t* GetAacConfig() const { return mbyAacConfig; }
    const CAVCDecoderConfigurationRecord& GetAvcRecord() const { return moAvcRecord; }
    uint32_t GetReconnects() const { return muReconnects.load(); }
    CByteRing& VideoRing() { return *m_pvideobuf; }
    CByteRing& AudioRing() { return *m_paudiobuf; }

private:
    void Pull_RecvThread();
    int32_t Connect(bool abFirst);
    void CloseClient();
    void WaitBeforeRetry();
    void ParseVideoTag(const uint8_t* apData, uint32_t auSize, uint32_t auTimestamp);
    void ParseAudioTag(const uint8_t* apData, uint32_t auSize, uint32_t auTimestamp);
    int32_t ReadFrame(CByteRing* apRing, STRU_RTMP_FRAME& arFrame, const char* apszKind);

    std::atomic<bool> m_blive { false };
    std::atomic<bool> mbFinished { false };
    uint8_t mbyFlvHeader[9] = {};
    uint8_t mbyTagHeader[11] = {};
    CAVCDecoderConfigurationRecord moAvcRecord;
    uint8_t mbyAudioTagHeader[2] = {};
    uint8_t mbyAacConfig[2] = {};
    std::string mstrUrl;
    std::vector<char> mvecUrlCopy;
    std::vector<uint8_t> mvecReadBuffer;
    int32_t miUsed = 0;
    uint32_t muSkipRemaining = 0; // bytes of a tag too large for the read buffer, still to drop
    RTMP* m_prtmp = nullptr;
    std::mutex moClientMutex;     // guards m_prtmp against the stopping thread
    std::thread mhRecvThread;
    bool m_bfirst_parseflv = true;
    std::unique_ptr<CByteRing> m_pvideobuf;
    std::unique_ptr<CByteRing> m_paudiobuf;
    std::atomic<int32_t> miFirstAudio { 1 };
    std::atomic<uint32_t> muLastAudioTs { 0 };
    std::atomic<uint32_t> muLastVideoTs { 0 };
    std::atomic<uint8_t> mbyRestart { 0 };
    int32_t miIndex = 0;
    uint32_t muRetryMs = FIRST_RETRY_MS;
    std::atomic<uint32_t> muReconnects { 0 };
    std::mutex moWaitMutex;
    std::condition_variable moWaitCond;
};

} // namespace cohost
