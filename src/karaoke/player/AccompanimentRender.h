// The accompaniment as 16-bit PCM for the karaoke mixer: renders the file
// offline through an audio queue of its own, converts it to the mixer's rate
// and channels and serves reads from a 102,400-byte ring. One per player
// module, opened by the mixer's initialisation and closed before the module
// goes. Open, Read and Close come from one thread at a time (the main thread
// here); it has no lock.
#pragma once

#include "karaoke/player/ConvertPcm.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioQueue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AccompanimentRender {
public:
    static constexpr int32_t kRingBytes = 102400;
    static constexpr int32_t kMaxRead = 51200;

    struct STRU_SOURCE {
        std::unique_ptr<platform::AudioFile> mAudioFile;
        platform::AudioStreamFormat mDataFormat;
        std::unique_ptr<platform::AudioQueue> mQueue;
        platform::AudioQueueBuffer* mBuffer = nullptr;
        int64_t mCurrentPacket = 0;
        uint32_t mNumPacketsToRead = 0;
        bool mHasPacketDescriptions = false;
        bool mFlushed = false;
        bool mDone = false;
    };

    AccompanimentRender() = default;
    ~AccompanimentRender();
    AccompanimentRender(const AccompanimentRender&) = delete;
    AccompanimentRender& operator=(const AccompanimentRender&) = delete;

    void Open(const std::string& path, int32_t outSampleRate, int32_t outChannels);
    // n bytes of converted accompaniment into out, or -1: n above 51,200, a
    // failed render or conversion, or the end of the file. out is left as it
    // was on -1. A render brings no more than the ring has room for, so every
    // read size up to 51,200 bytes is served the whole file.
    int32_t Read(uint8_t* out, int32_t n);
    void Close();

    static void FillBuffer(STRU_SOURCE* source, platform::AudioQueue& queue, platform::AudioQueueBuffer* buffer);
    // The input buffer rule for a duration, rounded down to a multiple of 4096.
    static void CalculateBytesForTime(const platform::AudioStreamFormat& format, uint32_t maxPacketSize,
                                      double seconds, uint32_t* outBufferSize, uint32_t* outNumPackets);

    const platform::AudioStreamFormat& renderFormat() const { return m_renderFormat; }
    uint32_t captureBufferSize() const { return m_captureBuffer ? m_captureBuffer->audioDataBytesCapacity : 0; }
    bool isOpen() const { return bool(m_source.mQueue); }

private:
    // One render and conversion appended to the ring behind the unread bytes
    // (which start at 0), no more than the ring has room for; the converted
    // byte count, or -1.
    int32_t renderOnce();

    STRU_SOURCE m_source;
    platform::AudioStreamFormat m_renderFormat;
    platform::AudioQueueBuffer* m_captureBuffer = nullptr;
    double m_sampleTime = 0;
    int32_t m_outSampleRate = 0;
    int32_t m_outChannels = 0;
    std::vector<uint8_t> m_ring;
    int32_t m_readPos = 0;
    int32_t m_filled = 0;
    std::vector<int16_t> m_convert;
    STRU_CONVERT_POSITION m_convertPosition;
};
