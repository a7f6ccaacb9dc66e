/*
 * Turns enqueued buffers of file packets into 16-bit samples in one vector, m_pcm, which tick
 * drains into a sink or offlineRender copies out. Both pull: they call decodeNext until enough
 * frames lie past m_pcmRead or no buffer can be taken. A buffer taken goes back through the
 * callback, posted to the main loop while playing and called at once offline, so that its owner
 * can refill and enqueue it again. The decoder opens with the first buffer decoded, so the cookie
 * has to be set before that. Choosing offline rendering before start keeps a sink and a timer from
 * being made.
 */
#include "platform/media/AudioQueue.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/media/AudioDeviceSink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Held while the factory runs as well, so a factory must not call setSinkFactory: the mutex is not
// recursive.
std::mutex g_factoryLock;
AudioQueue::SinkFactory g_factory;

// A device that does not open falls through to the clock-paced sink, so without a factory the
// result is never null. A factory's result is passed on as it is, and start calls it without a
// check, so a factory has to return a sink.
std::unique_ptr<AudioOutputSink> makeSink(double rate, uint32_t channels)
{
    {
        std::lock_guard lock(g_factoryLock);
        if (g_factory)
            return g_factory(rate, channels);
    }
    const std::string output = UserDefaults::standard().stringForKey("KaraokeAudioOutput");
    if (output.empty()) {
        // Where the room's own sound goes: an anchor singing hears the song.
        if (auto device = AudioDeviceSink::open(PlayerAudioSink::openSoundServer(int32_t(rate), int32_t(channels)),
                                                rate, channels))
            return device;
    } else if (output != "clock") {
        if (auto device = AudioDeviceSink::open(output, rate, channels))
            return device;
    }
    return std::make_unique<ClockAudioSink>(rate, channels);
}

// At 44100 Hz each tick has to supply about 441 frames.
constexpr std::chrono::milliseconds kTick{10};

// Ends device sinks off the main thread: joining a sink's writer and closing
// its sound server connection take milliseconds on a busy machine, which a
// song's reset must not hold the window for. One thread for the program,
// which ends what it was given before the program exits.
class SinkReaper {
public:
    static SinkReaper& shared()
    {
        static SinkReaper reaper;
        return reaper;
    }
    void adopt(std::unique_ptr<AudioOutputSink> sink)
    {
        {
            std::lock_guard lock(m_lock);
            m_sinks.push_back(std::move(sink));
        }
        m_wake.notify_one();
    }
    ~SinkReaper()
    {
        {
            std::lock_guard lock(m_lock);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    SinkReaper() : m_thread([this] { run(); }) {}
    void run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || !m_sinks.empty(); });
            // The wait ends with an empty queue only once m_quit is set, so sinks handed over
            // before the exit are destroyed before the thread returns.
            if (m_sinks.empty())
                return;
            auto sink = std::move(m_sinks.front());
            m_sinks.pop_front();
            // Unlocked while the sink is destroyed, so that adopt on the main thread waits at most
            // for a push or a pop and not for a connection to close.
            lock.unlock();
            sink.reset();
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<AudioOutputSink>> m_sinks;
    bool m_quit = false;
    // Declared last because the thread starts in the constructor and uses the members above
    // straight away; they have to exist by then.
    std::thread m_thread;
};

} // namespace

void AudioQueue::setSinkFactory(SinkFactory factory)
{
    std::lock_guard lock(g_factoryLock);
    g_factory = std::move(factory);
}

AudioQueue::AudioQueue(const AudioStreamFormat& format, OutputCallback callback)
    : m_format(format)
    , m_callback(std::move(callback))
{
}

AudioStatus AudioQueue::newOutput(const AudioStreamFormat& format, OutputCallback callback,
                                  std::unique_ptr<AudioQueue>& out)
{
    // Emptied first, so after an error the caller holds null, and a queue it passed in is disposed
    // of in either case.
    out.reset();
    if (format.sampleRate <= 0 || format.channelsPerFrame == 0)
        return kAudioUnsupportedDataFormat;
    if (!avcodec_find_decoder(AVCodecID(format.codecId)))
        return kAudioQueueCodecNotFound;
    out.reset(new AudioQueue(format, std::move(callback)));
    return kAudioOK;
}

AudioQueue::~AudioQueue()
{
    // Comes before the rest so that no posted buffer return, listener call or tick reaches a queue
    // that is partly torn down.
    m_scope.invalidate();
    if (m_timer)
        MainLoop::main().cancel(m_timer);
    closeDecoder();
    // A device sink is done with at once (a connection that outlived the
    // song would go on speaking of the server and trying it again) and ends
    // on the reaper's thread, its connection closed there.
    if (auto* device = dynamic_cast<AudioDeviceSink*>(m_sink.get())) {
        // Has to come before the hand-over: device points at what m_sink owns, and the reaper may
        // destroy it as soon as it is adopted.
        device->quit();
        SinkReaper::shared().adopt(std::move(m_sink));
    }
}

AudioStatus AudioQueue::allocateBuffer(uint32_t capacity, AudioQueueBuffer*& out)
{
    return allocateBufferWithPacketDescriptions(capacity, 0, out);
}

AudioStatus AudioQueue::allocateBufferWithPacketDescriptions(uint32_t capacity, uint32_t descriptions,
                                                             AudioQueueBuffer*& out)
{
    if (capacity == 0)
        return kAudioQueueBufferEmpty;
    auto buffer = std::make_unique<AudioQueueBuffer>();
    buffer->audioDataBytesCapacity = capacity;
    buffer->audioData.resize(capacity);
    buffer->packetDescriptionCapacity = descriptions;
    buffer->packetDescriptions.resize(descriptions);
    // The queue owns the buffer for its whole life. The pointer given out stays valid as m_buffers
    // grows, since each buffer is an allocation of its own.
    out = buffer.get();
    m_buffers.push_back(std::move(buffer));
    return kAudioOK;
}

AudioStatus AudioQueue::enqueueBuffer(AudioQueueBuffer* buffer)
{
    return enqueueBufferWithParameters(buffer, 0);
}

AudioStatus AudioQueue::enqueueBufferWithParameters(AudioQueueBuffer* buffer, uint32_t trimFramesAtStart)
{
    // Compares addresses only, so a null pointer or another queue's buffer is refused before its
    // fields are read.
    const bool ours = std::any_of(m_buffers.begin(), m_buffers.end(), [&](auto& b) { return b.get() == buffer; });
    if (!ours || buffer->audioDataByteSize > buffer->audioDataBytesCapacity ||
        buffer->packetDescriptionCount > buffer->packetDescriptionCapacity)
        return kAudioQueueInvalidBuffer;
    if (buffer->audioDataByteSize == 0)
        return kAudioQueueBufferEmpty;
    // A buffer may wait only once; a second entry would decode the same bytes again and return the
    // buffer twice.
    if (std::find(m_enqueued.begin(), m_enqueued.end(), buffer) != m_enqueued.end())
        return kAudioQueueBufferEnqueuedTwice;
    // A buffer without descriptions is decoded as one single packet, which cannot work where
    // packet sizes vary.
    if (m_format.hasVariablePackets() && buffer->packetDescriptionCount == 0)
        return kAudioParameterError;
    // The two queues are pushed, popped and cleared together, so the trim at an index belongs to
    // the buffer at that index.
    m_enqueued.push_back(buffer);
    m_enqueuedTrims.push_back(trimFramesAtStart);
    return kAudioOK;
}

// Called for each buffer and does its work only when no decoder is open. The cookie and channel
// layout are read here alone, so a layout set later counts only once closeDecoder has run and the
// decoder opens again.
AudioStatus AudioQueue::openDecoder()
{
    if (m_decoder)
        return kAudioOK;
    const AVCodec* codec = avcodec_find_decoder(AVCodecID(m_format.codecId));
    if (!codec)
        return kAudioQueueCodecNotFound;
    m_decoder = avcodec_alloc_context3(codec);
    m_decoder->sample_rate = int(m_format.sampleRate);
    if (m_layout && m_layout->mask)
        av_channel_layout_from_mask(&m_decoder->ch_layout, m_layout->mask);
    else
        av_channel_layout_default(&m_decoder->ch_layout, int(m_format.channelsPerFrame));
    if (m_format.formatID == kAudioFormatLinearPCM) {
        m_decoder->block_align = int(m_format.bytesPerFrame);
        m_decoder->bits_per_coded_sample = int(m_format.bitsPerChannel);
    }
    if (!m_cookie.empty()) {
        // FFmpeg may read past the end of extradata, hence the zeroed padding. It must come from
        // FFmpeg's allocator because the codec context frees it.
        m_decoder->extradata = static_cast<uint8_t*>(av_mallocz(m_cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(m_decoder->extradata, m_cookie.data(), m_cookie.size());
        m_decoder->extradata_size = int(m_cookie.size());
    }
    m_decoder->pkt_timebase = AVRational{1, int(m_format.sampleRate)};
    if (avcodec_open2(m_decoder, codec, nullptr) < 0) {
        // Sets m_decoder back to null, so the next buffer tries to open again instead of using a
        // context that failed.
        avcodec_free_context(&m_decoder);
        return kAudioQueueInvalidCodecAccess;
    }
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    return kAudioOK;
}

// Each of these calls accepts null and nulls its pointer, so closing twice does no harm and
// openDecoder can start over.
void AudioQueue::closeDecoder()
{
    avcodec_free_context(&m_decoder);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    swr_free(&m_swr);
}

// Collects frames until the decoder reports a negative status, which means it wants more input or
// has reached its end.
void AudioQueue::receiveFrames()
{
    while (avcodec_receive_frame(m_decoder, m_frame) >= 0) {
        if (!m_swr) {
            AVChannelLayout layout;
            av_channel_layout_copy(&layout, &m_frame->ch_layout);
            if (swr_alloc_set_opts2(&m_swr, &layout, AV_SAMPLE_FMT_S16, m_frame->sample_rate, &m_frame->ch_layout,
                                    AVSampleFormat(m_frame->format), m_frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(m_swr) < 0)
                swr_free(&m_swr);
            av_channel_layout_uninit(&layout);
        }
        if (m_swr && m_frame->nb_samples > 0) {
            const size_t channels = size_t(m_frame->ch_layout.nb_channels);
            const size_t at = m_pcm.size();
            // The converter changes only the sample format, not rate or channels, so nb_samples is
            // room enough. The second resize cuts the vector to what was really converted, or to
            // nothing when conversion fails.
            m_pcm.resize(at + size_t(m_frame->nb_samples) * channels);
            uint8_t* out = reinterpret_cast<uint8_t*>(m_pcm.data() + at);
            const int n = swr_convert(m_swr, &out, m_frame->nb_samples,
                                      const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
            m_pcm.resize(at + size_t(std::max(n, 0)) * channels);
            // A trim can span several decoded frames: with 1500 to drop and 1152 in each, the
            // first goes entirely and the second loses 348.
            const size_t trim = size_t(std::min<uint64_t>(m_trimFrames, uint64_t(std::max(n, 0))));
            if (trim > 0) {
                m_pcm.erase(m_pcm.begin() + std::ptrdiff_t(at), m_pcm.begin() + std::ptrdiff_t(at + trim * channels));
                m_trimFrames -= trim;
            }
        }
        av_frame_unref(m_frame);
    }
}

void AudioQueue::decodePacket(const uint8_t* data, uint32_t size, const AudioPacketDescription* description)
{
    if (av_new_packet(m_packet, int(size)) < 0)
        return;
    // The copy gives the decoder the padding that av_new_packet adds after the data, which the
    // owner's buffer need not have.
    std::memcpy(m_packet->data, data, size);
    m_packet->pts = m_nextPts;
    // Counts in frames, matching the decoder's packet time base of one over the sample rate.
    // Without a description, 4096 bytes at 4 bytes per frame advance it by 1024; the 1 guards
    // against dividing by zero.
    m_nextPts += description ? description->variableFramesInPacket
                             : size / std::max<uint32_t>(1, m_format.bytesPerFrame);
    if (description && (description->skipStart || description->skipEnd)) {
        // FFmpeg's layout is two little-endian 32-bit counts and two reason bytes. A skipStart of
        // 1105 (0x451) is written as 51 04 00 00. The decoder drops these frames itself, so
        // m_trimFrames counts only what is left after them.
        if (uint8_t* side = av_packet_new_side_data(m_packet, AV_PKT_DATA_SKIP_SAMPLES, 10)) {
            const uint32_t v[2] = {description->skipStart, description->skipEnd};
            for (int i = 0; i < 2; ++i)
                for (int b = 0; b < 4; ++b)
                    side[i * 4 + b] = uint8_t(v[i] >> (8 * b));
            side[8] = side[9] = 0;
        }
    }
    // A packet that fails is logged and passed over, and playing goes on with the next one.
    // Collecting the frames after each packet keeps the decoder from refusing input because its
    // output is full.
    if (avcodec_send_packet(m_decoder, m_packet) < 0)
        VLOG_DEBUG("audio queue: a packet of %u bytes did not decode", size);
    av_packet_unref(m_packet);
    receiveFrames();
}

// The direct call lets the owner refill the buffer while offlineRender is still looping. The
// posted one runs after the current tick or stop has finished, so the owner's code never runs in
// the middle of either.
void AudioQueue::returnBuffer(AudioQueueBuffer* buffer, bool now)
{
    if (now) {
        if (m_callback)
            m_callback(*this, buffer);
        return;
    }
    MainLoop::main().post(m_scope.bind([this, buffer] {
        // Already given new data by its owner.
        if (std::find(m_enqueued.begin(), m_enqueued.end(), buffer) != m_enqueued.end())
            return;
        if (m_callback)
            m_callback(*this, buffer);
    }));
}

bool AudioQueue::decodeNext(bool callbackNow)
{
    // When the decoder cannot open, the buffer stays at the front of the queue and is not
    // returned.
    if (m_enqueued.empty() || openDecoder() != kAudioOK)
        return false;
    AudioQueueBuffer* buffer = m_enqueued.front();
    // Taken off before the callback can run, or enqueueing the same buffer from there would be
    // refused as a duplicate.
    m_enqueued.pop_front();
    m_trimFrames += m_enqueuedTrims.front();
    m_enqueuedTrims.pop_front();
    if (buffer->packetDescriptionCount == 0) {
        decodePacket(buffer->audioData.data(), buffer->audioDataByteSize, nullptr);
    } else {
        for (uint32_t i = 0; i < buffer->packetDescriptionCount; ++i) {
            const AudioPacketDescription& d = buffer->packetDescriptions[i];
            // Added in 64 bits so that a large offset and size cannot wrap round and pass. A
            // packet reaching outside the buffer's data is left out and the others still play.
            if (d.startOffset < 0 || uint64_t(d.startOffset) + d.dataByteSize > buffer->audioDataByteSize)
                continue;
            decodePacket(buffer->audioData.data() + d.startOffset, d.dataByteSize, &d);
        }
    }
    // Only now are all packets copied, so the owner may overwrite the buffer and its descriptions.
    returnBuffer(buffer, callbackNow);
    // True even if no samples came out, as a codec may hold back its first frames; callers
    // therefore loop on the frames in m_pcm.
    return true;
}

void AudioQueue::dropQueued()
{
    std::deque<AudioQueueBuffer*> dropped;
    dropped.swap(m_enqueued);
    m_enqueuedTrims.clear();
    m_trimFrames = 0;
    m_pcm.clear();
    m_pcmRead = 0;
    // A fresh decoder for what comes next: a flushed AAC decoder still
    // carries some of what it decoded into its first packets, so playing
    // from the start again would not be the file's own decode.
    closeDecoder();
    for (AudioQueueBuffer* buffer : dropped)
        returnBuffer(buffer, false);
}

// The value changes at once but the listener hears later, and then reads the current value. A
// start followed directly by an immediate stop posts two calls, and both find 0.
void AudioQueue::setRunning(bool running)
{
    if (m_running == uint32_t(running))
        return;
    m_running = running;
    MainLoop::main().post(m_scope.bind([this] {
        if (m_runningListener)
            m_runningListener(*this);
    }));
}

AudioStatus AudioQueue::start()
{
    // Resuming from a pause keeps the count; only a start after a stop or after playing out goes
    // back to 0.
    if (!m_started || m_timelineEnded)
        m_sampleTime = 0;
    m_started = true;
    m_timelineEnded = false;
    setRunning(true);
    if (m_offline)
        return kAudioOK;
    if (!m_sink)
        m_sink = makeSink(m_format.sampleRate, m_format.channelsPerFrame);
    // A second start while playing must not add another timer or restart the sink's clock. After a
    // pause the sink does have to start afresh: the clock-paced one would otherwise want the pause
    // too, 220500 frames for 5 seconds at 44100 Hz.
    if (!m_playing) {
        m_playing = true;
        m_sink->start();
        m_timer = MainLoop::main().addTimer(kTick, m_scope.bind([this] { tick(); }), true, this);
    }
    return kAudioOK;
}

void AudioQueue::stopTicking()
{
    m_playing = false;
    MainLoop::main().cancel(m_timer);
    m_timer = 0;
}

// The running property and the timeline stay as they are, so start can take up where this left
// off.
AudioStatus AudioQueue::pause()
{
    if (m_playing) {
        stopTicking();
        m_sink->pause();
    }
    return kAudioOK;
}

AudioStatus AudioQueue::stop(bool immediate)
{
    if (!immediate) {
        // Only a request while playing: tick sees it when data runs out and does the stopping.
        m_stopWhenEmpty = true;
        if (m_offline)
            setRunning(false);
        return kAudioOK;
    }
    pause();
    // What the device holds is not heard either: a stop is a stop now.
    if (m_sink)
        m_sink->flush();
    dropQueued();
    // From here getCurrentTime gives an error until the next start.
    m_started = false;
    m_stopWhenEmpty = false;
    setRunning(false);
    return kAudioOK;
}

AudioStatus AudioQueue::flush()
{
    // Offline, the callback may enqueue again inside this loop, so it goes on until the owner
    // supplies nothing more, and everything decoded piles up in m_pcm.
    while (decodeNext(m_offline)) {
    }
    if (m_decoder) {
        // A null packet tells the decoder that the input has ended, which releases the frames it
        // held back. It then refuses further packets until its buffers are flushed, so that call
        // has to follow.
        avcodec_send_packet(m_decoder, nullptr);
        receiveFrames();
        avcodec_flush_buffers(m_decoder);
    }
    return kAudioOK;
}

// Lighter than the dropping in an immediate stop: the decoder stays open, the sink is not touched
// and the dropped buffers do not come back through the callback.
AudioStatus AudioQueue::reset()
{
    m_enqueued.clear();
    m_enqueuedTrims.clear();
    m_trimFrames = 0;
    m_pcm.clear();
    m_pcmRead = 0;
    if (m_decoder)
        avcodec_flush_buffers(m_decoder);
    return kAudioOK;
}

AudioStatus AudioQueue::setMagicCookie(const std::vector<uint8_t>& cookie)
{
    // The cookie is read only when the decoder opens, so a later one would have no effect.
    if (m_decoder)
        return kAudioQueueInvalidRunState;
    m_cookie = cookie;
    return kAudioOK;
}

AudioStatus AudioQueue::setChannelLayout(const AudioChannelLayout& layout)
{
    if (layout.channels != m_format.channelsPerFrame)
        return kAudioParameterError;
    m_layout = layout;
    return kAudioOK;
}

AudioStatus AudioQueue::setHardwareCodecPolicy(uint32_t policy)
{
    // Decoding is always in software here; any of the phone's policies is accepted.
    return policy <= 4 ? kAudioOK : kAudioParameterError;
}

AudioStatus AudioQueue::setVolume(float volume)
{
    // Written as a negation so that NaN, which fails every comparison, is refused along with
    // negative values.
    if (!(volume >= 0.0f))
        return kAudioParameterError;
    m_volume = std::min(volume, 1.0f);
    return kAudioOK;
}

AudioStatus AudioQueue::addRunningListener(Listener listener)
{
    // There is one listener at a time; adding another replaces it.
    m_runningListener = std::move(listener);
    return kAudioOK;
}

AudioStatus AudioQueue::removeRunningListener()
{
    m_runningListener = nullptr;
    return kAudioOK;
}

AudioStatus AudioQueue::isRunning(uint32_t& running) const
{
    running = m_running;
    return kAudioOK;
}

AudioStatus AudioQueue::getCurrentTime(double& sampleTime) const
{
    if (!m_started)
        return kAudioQueueInvalidRunState;
    // What has been heard, not what was handed on: a device sink holds some
    // of it still.
    const double unheard = m_sink && !m_offline ? double(m_sink->framesUnheard()) : 0.0;
    // With 4410 frames written and 2205 unheard the position is 2205. The floor keeps it from
    // going negative should the sink report more than this timeline has written.
    sampleTime = std::max(0.0, m_sampleTime - unheard);
    return kAudioOK;
}

void AudioQueue::tick()
{
    if (!m_playing)
        return;
    const size_t channels = m_format.channelsPerFrame;
    uint64_t want = m_sink->framesWanted();
    if (want == 0)
        return;
    // m_pcm counts samples, not frames: 441 stereo frames need 882 of them. Buffers returned here
    // come back through posted callbacks, so this loop sees only what was enqueued before the
    // tick.
    while ((m_pcm.size() - m_pcmRead) / channels < want && decodeNext(false)) {
    }
    if (m_pcmRead == m_pcm.size() && m_enqueued.empty() && m_stopWhenEmpty && m_decoder) {
        avcodec_send_packet(m_decoder, nullptr);
        receiveFrames();
        avcodec_flush_buffers(m_decoder);
    }
    const size_t frames = std::min<size_t>(want, (m_pcm.size() - m_pcmRead) / channels);
    if (frames > 0) {
        int16_t* samples = m_pcm.data() + m_pcmRead;
        const size_t count = frames * channels;
        // Scaled in place, and only for the frames about to be written, so no sample is scaled
        // twice and a new volume is heard from the next write on.
        if (m_volume != 1.0f)
            for (size_t i = 0; i < count; ++i)
                samples[i] = int16_t(std::clamp(std::lrint(samples[i] * m_volume), -32768L, 32767L));
        m_sink->write(std::span<const int16_t>(samples, count));
        m_pcmRead += count;
        m_sampleTime += double(frames);
        if (m_pcmRead == m_pcm.size()) {
            m_pcm.clear();
            m_pcmRead = 0;
        } else if (m_pcmRead > (1u << 20)) {
            m_pcm.erase(m_pcm.begin(), m_pcm.begin() + std::ptrdiff_t(m_pcmRead));
            m_pcmRead = 0;
        }
    }
    if (frames < want) {
        if (m_stopWhenEmpty && m_enqueued.empty()) {
            // Everything is written; it has played out once the device has
            // played the last of it, which the sink tells within one device
            // delay and a margin. The timeline then keeps its last value
            // until the next start begins a new one.
            m_sink->finish();
            // The timer keeps running, so later ticks ask again. They may call finish again too,
            // which a sink has to accept.
            if (m_sink->framesUnheard() > 0)
                return;
            // The device has nothing more of the song to play: nothing to
            // take back as a pause would.
            stopTicking();
            m_stopWhenEmpty = false;
            // m_started stays true, which is why getCurrentTime still gives the final count.
            m_timelineEnded = true;
            setRunning(false);
            return;
        }
        // Starved: the timeline waits for data instead of jumping ahead.
        m_sink->start();
    }
}

AudioStatus AudioQueue::setOfflineRenderFormat(const AudioStreamFormat& format, const AudioChannelLayout*)
{
    if (format != AudioStreamFormat::pcm16(m_format.sampleRate, m_format.channelsPerFrame))
        return kAudioUnsupportedDataFormat;
    // Nothing sets this back, so the queue stays offline for the rest of its life.
    m_offline = true;
    return kAudioOK;
}

AudioStatus AudioQueue::offlineRender(double, AudioQueueBuffer* buffer, uint32_t frames)
{
    if (!m_offline)
        return kAudioQueueNotOffline;
    if (!buffer || std::none_of(m_buffers.begin(), m_buffers.end(), [&](auto& b) { return b.get() == buffer; }))
        return kAudioQueueInvalidBuffer;
    const size_t channels = m_format.channelsPerFrame;
    // Two bytes per sample: a buffer of 4096 bytes takes at most 1024 stereo frames, whatever was
    // asked for.
    frames = std::min<uint32_t>(frames, buffer->audioDataBytesCapacity / uint32_t(2 * channels));
    // The callback runs inside this loop, so a buffer refilled there is decoded in the same call;
    // the loop ends early when the owner enqueues nothing.
    while ((m_pcm.size() - m_pcmRead) / channels < frames && decodeNext(true)) {
    }
    const size_t n = std::min<size_t>(frames, (m_pcm.size() - m_pcmRead) / channels) * channels;
    if (n > 0)
        std::memcpy(buffer->audioData.data(), m_pcm.data() + m_pcmRead, n * 2);
    // Running out of input is no error: the size is just smaller, down to 0. Frames the decoder
    // still holds appear only after flush. The volume is not applied here.
    buffer->audioDataByteSize = uint32_t(n * 2);
    m_pcmRead += n;
    if (m_pcmRead == m_pcm.size()) {
        m_pcm.clear();
        m_pcmRead = 0;
    } else if (m_pcmRead > (1u << 20)) {
        m_pcm.erase(m_pcm.begin(), m_pcm.begin() + std::ptrdiff_t(m_pcmRead));
        m_pcmRead = 0;
    }
    return kAudioOK;
}

} // namespace platform
