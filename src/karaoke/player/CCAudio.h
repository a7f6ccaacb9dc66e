// The accompaniment player: plays one audio file through an output audio
// queue fed with three buffers of file packets, with pause, stop, seek, volume
// and the position in milliseconds. Owned and driven by the player module;
// the player manager reads its position and flags ten times a second. Says
// that its queue stopped running with "playQueueStop" on the main loop; it is
// done once the queue has played the file's last sample.
//
// Main thread only: the queue's callbacks run on the main loop. Set-up
// failures are logged and leave it not initialised; nothing here throws.
#pragma once

#include "platform/media/AudioFile.h"
#include "platform/media/AudioQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CCAudio {
public:
    static constexpr const char* kPlayQueueStop = "playQueueStop";
    static constexpr int kNumberBuffers = 3;

    CCAudio() = default;
    ~CCAudio();
    CCAudio(const CCAudio&) = delete;
    CCAudio& operator=(const CCAudio&) = delete;

    // Opens the file (only while no path is kept) and sets up the queue.
    void openFile(const std::string& path);
    void startQueue(bool resume);
    void stopQueue();
    void pauseQueue();
    // Plays on from the given time; the position reports that time plus what
    // has played since.
    void seekTo(int32_t milliseconds);
    double getCurrentTime();
    // Whole seconds of the file, in milliseconds, from its opening until it
    // is closed; 0 without a file, -1 when the file cannot tell.
    int32_t getDuration();
    void setVolume(float amplitude);
    float getVolume() const { return mVolume; }
    void disposeQueue(bool closeFile);

    void fillBuffer(platform::AudioQueue& queue, platform::AudioQueueBuffer* buffer);
    static void isRunningProc(CCAudio* player, platform::AudioQueue& queue);

    // The buffer rule both the player and the offline render follow: the
    // bytes of `seconds` of packets, between 16 KiB and `maxBufferSize` (or
    // the largest packet, when that is bigger).
    static uint32_t BufferBytesForTime(const platform::AudioStreamFormat& format, uint32_t maxPacketSize,
                                       double seconds, uint32_t maxBufferSize);
    // The buffer size rule for a duration: bytes per buffer and packets to
    // read into it.
    static void CalculateBytesForTime(const platform::AudioStreamFormat& format, uint32_t maxPacketSize,
                                      double seconds, uint32_t* outBufferSize, uint32_t* outNumPackets);

    uint32_t bufferByteSize() const { return mBufferByteSize; }
    uint32_t numPacketsToRead() const { return mNumPacketsToRead; }
    int64_t currentPacket() const { return mCurrentPacket; }
    const std::optional<std::string>& filePath() const { return mFilePath; }

    bool mDone = false;
    std::unique_ptr<platform::AudioQueue> mQueue;
    platform::AudioQueueBuffer* mBuffers[kNumberBuffers] = {};
    std::unique_ptr<platform::AudioFile> mAudioFile;
    std::optional<std::string> mFilePath;
    platform::AudioStreamFormat mDataFormat;
    bool mIsInitialized = false;
    uint32_t mNumPacketsToRead = 0;
    int64_t mCurrentPacket = 0;
    uint32_t mIsRunning = 0;
    int32_t mSeekOffset = 0;
    float mVolume = 1.0f;

private:
    void setupQueue();
    void primeAndStart(int64_t packet, int32_t seekOffset, int64_t trimFrames);
    void endOfSource();

    uint32_t mBufferByteSize = 0;
    bool mSourceEnded = false;  // the last packet is read; mDone waits for it to be heard
    double mLastTimeMs = 0;  // the last position the timeline gave
    int64_t mTrimFrames = 0;  // decoded frames before a seek's time, dropped with the next buffer
};
