// An output audio queue in the manner of the phone's: the owner allocates
// buffers, fills them with file packets and enqueues them; the queue decodes
// them (FFmpeg) to 16-bit interleaved PCM at the stream's rate and channels
// and hands each buffer back through the output callback once it has taken
// its data. While running it feeds an AudioOutputSink on a main-loop timer and
// counts the frames played (its timeline). Offline, it plays nothing and
// offlineRender decodes on the caller's thread instead, calling the output
// callback there.
//
// Threads: the main thread only (its callbacks, the running listener and the
// sink's pacing run on the main loop). Not a mixer and not a resampler: rate
// and channels stay the stream's.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/media/AudioFormat.h"
#include "platform/media/AudioOutputSink.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace platform {

class AudioQueue;

struct AudioQueueBuffer {
    uint32_t audioDataBytesCapacity = 0;
    uint32_t audioDataByteSize = 0;
    std::vector<uint8_t> audioData;
    uint32_t packetDescriptionCapacity = 0;
    uint32_t packetDescriptionCount = 0;
    std::vector<AudioPacketDescription> packetDescriptions;
    void* userData = nullptr;
};

class AudioQueue {
public:
    using OutputCallback = std::function<void(AudioQueue&, AudioQueueBuffer*)>;
    using Listener = std::function<void(AudioQueue&)>;
    // Makes the sink of each queue that starts playing; null restores the
    // default, the setting "KaraokeAudioOutput": empty for where the room's
    // sound goes (the sound server when one answers, else the clock-paced
    // sink), "pulse" or "null" for that device, "clock" for the clock-paced
    // sink. Tests install a recording sink.
    using SinkFactory = std::function<std::unique_ptr<AudioOutputSink>(double sampleRate, uint32_t channels)>;
    static void setSinkFactory(SinkFactory factory);

    static AudioStatus newOutput(const AudioStreamFormat& format, OutputCallback callback,
                                 std::unique_ptr<AudioQueue>& out);
    // Disposes at once: no callback runs after it.
    ~AudioQueue();

    AudioStatus allocateBuffer(uint32_t capacity, AudioQueueBuffer*& out);
    AudioStatus allocateBufferWithPacketDescriptions(uint32_t capacity, uint32_t descriptions,
                                                     AudioQueueBuffer*& out);
    // The buffer's audioDataByteSize bytes, with its packetDescriptionCount
    // descriptions for variable formats.
    AudioStatus enqueueBuffer(AudioQueueBuffer* buffer);
    // The same, with the first `trimFramesAtStart` frames its packets decode
    // to dropped (a seek that lands inside a packet).
    AudioStatus enqueueBufferWithParameters(AudioQueueBuffer* buffer, uint32_t trimFramesAtStart);

    AudioStatus start();
    AudioStatus pause();
    // Immediately: drops what is queued and what the sink holds unheard,
    // returning the buffers through the callback later on the main loop.
    // Otherwise: plays out what it holds, then stops once the sink has let
    // the last frame be heard.
    AudioStatus stop(bool immediate);
    // Decodes everything enqueued, including what the decoder holds back.
    AudioStatus flush();
    AudioStatus reset();

    AudioStatus setMagicCookie(const std::vector<uint8_t>& cookie);
    AudioStatus setChannelLayout(const AudioChannelLayout& layout);
    AudioStatus setHardwareCodecPolicy(uint32_t policy);
    // 0 to 1; more plays as 1.
    AudioStatus setVolume(float volume);
    float volume() const { return m_volume; }

    // The running property: set by start, cleared when the queue stops
    // (at once, or after playing out); the listener is told on the main loop.
    AudioStatus addRunningListener(Listener listener);
    AudioStatus removeRunningListener();
    AudioStatus isRunning(uint32_t& running) const;

    // Frames played since the queue last started from stopped (handed to the
    // sink less what the sink has not let be heard yet); an error after
    // an immediate stop (there is no timeline), the final count after it
    // stopped by playing out.
    AudioStatus getCurrentTime(double& sampleTime) const;

    // Offline: the render format must be 16-bit interleaved PCM at the
    // stream's rate and channels.
    AudioStatus setOfflineRenderFormat(const AudioStreamFormat& format, const AudioChannelLayout* layout);
    // Up to `frames` frames into buffer (its audioDataByteSize says how many
    // bytes came). Runs the output callback synchronously as input buffers
    // are taken.
    AudioStatus offlineRender(double sampleTime, AudioQueueBuffer* buffer, uint32_t frames);

    const AudioStreamFormat& format() const { return m_format; }

private:
    explicit AudioQueue(const AudioStreamFormat& format, OutputCallback callback);
    AudioStatus openDecoder();
    void closeDecoder();
    // Takes the next enqueued buffer into decoded PCM; false when none.
    bool decodeNext(bool callbackNow);
    void decodePacket(const uint8_t* data, uint32_t size, const AudioPacketDescription* description);
    void receiveFrames();
    void returnBuffer(AudioQueueBuffer* buffer, bool now);
    void tick();
    // Playing ends here: no more ticks, the sink left as it is.
    void stopTicking();
    void setRunning(bool running);
    void dropQueued();

    const AudioStreamFormat m_format;
    OutputCallback m_callback;
    Listener m_runningListener;
    std::vector<std::unique_ptr<AudioQueueBuffer>> m_buffers;
    std::deque<AudioQueueBuffer*> m_enqueued;
    std::deque<uint32_t> m_enqueuedTrims;  // one per enqueued buffer
    uint64_t m_trimFrames = 0;             // decoded frames still to drop
    std::vector<uint8_t> m_cookie;
    std::optional<AudioChannelLayout> m_layout;
    AVCodecContext* m_decoder = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwrContext* m_swr = nullptr;
    std::vector<int16_t> m_pcm;  // decoded, from m_pcmRead on
    size_t m_pcmRead = 0;
    std::unique_ptr<AudioOutputSink> m_sink;
    bool m_offline = false;
    bool m_started = false;   // has a timeline
    bool m_playing = false;   // started and not paused
    bool m_stopWhenEmpty = false;
    bool m_timelineEnded = false;  // played out; the next start begins a new timeline
    uint32_t m_running = 0;
    float m_volume = 1.0f;
    double m_sampleTime = 0;
    int64_t m_nextPts = 0;  // in frames, for the decoder's bookkeeping
    uint64_t m_timer = 0;
    // Last: the posted returns of buffers and running changes die with the queue.
    CallbackScope m_scope{CallbackScope::outlivesSessions};
};

} // namespace platform
