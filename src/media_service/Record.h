// A microphone recorder: 44100 Hz stereo 16-bit PCM from the platform's
// microphone, taken in 512-byte buffers (the phone's audio-queue buffer) and
// handed to the delegate in chunks as soon as more than 8000 bytes gathered.
// start, stop and pause come from one controlling thread; the buffers and
// onAudio run on the microphone's thread.
#pragma once

#include "media_service/audio_record_delegate.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
class AudioSource;
}

class Record {
public:
    static constexpr int32_t kSampleRate = 44100;
    static constexpr int32_t kChannels = 2;
    static constexpr size_t kBufferBytes = 512;
    static constexpr size_t kChunkThreshold = 8000;
    static constexpr size_t kCapacity = 99999;

    Record();
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    bool start();
    void stop();
    void pause();
    const uint8_t* getBytes() const { return m_bytes.data(); }
    int64_t audioDataLength() const { return m_audioDataLength; }

    void setDelegate(audio_record_delegate* delegate) { m_delegate = delegate; }
    // One buffer of the input: appended, and delivered once past 8000 bytes.
    void processAudioBuffer(const uint8_t* bytes, size_t size);

private:
    void inputCallback(const uint8_t* bytes, size_t size);

    std::unique_ptr<platform::AudioSource> m_queue;
    std::atomic<int> m_run{1};
    std::atomic<bool> m_paused{false};
    std::vector<uint8_t> m_pending;  // input not yet a whole 512-byte buffer
    std::vector<uint8_t> m_bytes;
    int64_t m_writeIndex = 0;
    int64_t m_audioDataLength = 0;
    int64_t m_recordPosition = 0;
    std::atomic<audio_record_delegate*> m_delegate{nullptr};
};
