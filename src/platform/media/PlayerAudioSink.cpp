#include "platform/media/PlayerAudioSink.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <algorithm>

#include <pulse/error.h>
#include <pulse/simple.h>

namespace platform {

namespace {

class PulseAudioSink : public PlayerAudioSink {
public:
    explicit PulseAudioSink(pa_simple* stream) : m_stream(stream) {}
    ~PulseAudioSink() override { pa_simple_free(m_stream); }

    static std::unique_ptr<PlayerAudioSink> open(int32_t sampleRate, int32_t channels)
    {
        pa_sample_spec format{};
        format.format = PA_SAMPLE_S16LE;
        format.rate = uint32_t(sampleRate);
        format.channels = uint8_t(channels);
        // A short target buffer: a write never blocks much longer than this,
        // so stopping the player stays quick.
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(200 * 1000, &format));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "velmora", PA_STREAM_PLAYBACK, nullptr, "live room", &format, nullptr,
                                          &attr, &error);
        if (!stream) {
            VLOG_WARN("player audio: PulseAudio unavailable (%s)", pa_strerror(error));
            return nullptr;
        }
        return std::make_unique<PulseAudioSink>(stream);
    }

    bool write(std::span<const int16_t> samples) override
    {
        if (m_aborted.load())
            return false;
        int error = 0;
        if (pa_simple_write(m_stream, samples.data(), samples.size_bytes(), &error) < 0) {
            VLOG_WARN("player audio: write failed (%s)", pa_strerror(error));
            return !m_aborted.load();
        }
        return !m_aborted.load();
    }
    void flush() override
    {
        int error = 0;
        if (pa_simple_flush(m_stream, &error) < 0)
            VLOG_WARN("player audio: flush failed (%s)", pa_strerror(error));
    }
    void abort() override { m_aborted = true; }
    std::string name() const override { return "pulse"; }
    // The stream's buffer and the sound card's delay, as the server reports
    // them. pa_simple locks its own main loop, so this may run beside a write.
    std::chrono::microseconds latency() override
    {
        int error = 0;
        const pa_usec_t usec = pa_simple_get_latency(m_stream, &error);
        if (usec == pa_usec_t(-1))
            return std::chrono::microseconds(0);
        return std::chrono::microseconds(int64_t(usec));
    }

private:
    pa_simple* m_stream;
    std::atomic<bool> m_aborted{false};
};

} // namespace

std::unique_ptr<PlayerAudioSink> PlayerAudioSink::open(int32_t sampleRate, int32_t channels)
{
    std::string output = UserDefaults::standard().stringForKey("PlayerAudioOutput");
    return open(output.empty() ? "pulse" : output, sampleRate, channels);
}

std::unique_ptr<PlayerAudioSink> PlayerAudioSink::open(const std::string& output, int32_t sampleRate,
                                                       int32_t channels)
{
    if (output == "pulse") {
        if (auto pulse = PulseAudioSink::open(sampleRate, channels))
            return pulse;
        VLOG_WARN("player audio: using the null sink");
    } else if (output != "null") {
        VLOG_WARN("player audio: unknown output \"%s\", using the null sink", output.c_str());
    }
    return std::make_unique<NullAudioSink>(sampleRate, channels);
}

std::unique_ptr<PlayerAudioSink> PlayerAudioSink::openSoundServer(int32_t sampleRate, int32_t channels)
{
    return PulseAudioSink::open(sampleRate, channels);
}

NullAudioSink::NullAudioSink(int32_t sampleRate, int32_t channels, std::chrono::milliseconds lead)
    : m_rate(sampleRate > 0 ? sampleRate : 44100), m_channels(channels > 0 ? channels : 1), m_lead(lead)
{
}

bool NullAudioSink::write(std::span<const int16_t> samples)
{
    std::unique_lock hold(m_lock);
    if (m_aborted)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (m_frames.load() == 0)
        m_start = now;
    m_frames += samples.size() / size_t(m_channels);
    // Where the written samples end on the sink's clock; wait until that is
    // no more than the lead ahead.
    const auto end = m_start + std::chrono::microseconds(int64_t(m_frames.load() * 1000000 / uint64_t(m_rate)));
    if (end < now - std::chrono::seconds(1)) {
        // The stream fell behind (a stall): play on from now.
        m_start = now;
        m_frames = samples.size() / size_t(m_channels);
        return true;
    }
    m_wake.wait_until(hold, end - m_lead, [this] { return m_aborted; });
    return !m_aborted;
}

std::chrono::microseconds NullAudioSink::latency()
{
    std::scoped_lock hold(m_lock);
    if (m_frames.load() == 0)
        return std::chrono::microseconds(0);
    const auto end = m_start + std::chrono::microseconds(int64_t(m_frames.load() * 1000000 / uint64_t(m_rate)));
    const auto ahead = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
    return std::max(ahead, std::chrono::microseconds(0));
}

void NullAudioSink::flush()
{
    // Its clock starts again with the next write.
    std::scoped_lock hold(m_lock);
    m_frames = 0;
}

void NullAudioSink::abort()
{
    {
        std::scoped_lock hold(m_lock);
        m_aborted = true;
    }
    m_wake.notify_all();
}

} // namespace platform
