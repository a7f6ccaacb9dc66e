#include "platform/media/PlayerAudioSink.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <algorithm>

#include <pulse/error.h>
#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

namespace {

using namespace std::chrono_literals;

// A server that has not set up the stream by then is frozen or too slow to
// play to: it is tried again later.
constexpr std::chrono::milliseconds kConnectTimeout{2000};
// A stream that takes nothing for this long (its buffer holds 200 ms) belongs
// to a server that stopped.
constexpr std::chrono::milliseconds kStall{500};
// The stream's target buffer.
constexpr std::chrono::milliseconds kBuffer{200};
// A server that came back is back once it has taken samples this long without
// failing again; until then a new loss is the same loss, said once, and the
// pause between tries keeps growing.
constexpr std::chrono::milliseconds kSettled{2000};
// How long the first samples wait for a server that is still answering the
// first time (a healthy one takes a few to a hundred milliseconds), so a song
// or a room does not lose its start; after that they go on the clock.
constexpr std::chrono::milliseconds kFirstAnswer{300};
// The pause before the next try after a failed one doubles up to the cap, so
// a server that comes back is heard again within a few seconds.
constexpr std::chrono::milliseconds kFirstRetry{100};
constexpr std::chrono::milliseconds kMaxRetry{1600};
// Where nobody listens at the server's address (it is gone, or still
// starting), a try costs no server anything, and only a try finds it back:
// the next comes after this short pause, however long it has been gone, and
// the pause above does not grow. A server restarted is heard again within
// about this much of its answering, not after a pause its absence has grown.
constexpr std::chrono::milliseconds kGoneRetry{200};

// libpulse is not built with ThreadSanitizer, and its calls into the C
// library go unwatched (its lock-free counters would be reported otherwise):
// TSan never sees the threaded loop's lock change hands. Whoever holds it says
// so here, the loop's thread in a callback as well as a caller between lock
// and unlock, so that what the lock guards in this file is checked as a
// lock's.
void loopLockTaken([[maybe_unused]] pa_threaded_mainloop* loop)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(loop);
#endif
}
void loopLockLeft([[maybe_unused]] pa_threaded_mainloop* loop)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(loop);
#endif
}

// Everything libpulse does runs on its threaded main loop; the other threads
// take its lock only for calls that never wait for the server.
class PulseAudioSink : public PlayerAudioSink {
public:
    PulseAudioSink(int32_t sampleRate, int32_t channels)
        : m_clock(sampleRate, channels)
    {
        m_format.format = PA_SAMPLE_S16LE;
        m_format.rate = uint32_t(sampleRate > 0 ? sampleRate : 44100);
        m_format.channels = uint8_t(channels > 0 ? channels : 1);
        m_frameBytes = pa_frame_size(&m_format);
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
            VLOG_WARN("player audio: no thread for the sound server; playing on the clock");
            if (m_loop)
                pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
            return;
        }
        // Connecting only starts here (a socket's connect, which a frozen
        // server's kernel still accepts); a server that is not there at all
        // is known at once, so the samples go on the clock from the start.
        m_firstAnswerBy = std::chrono::steady_clock::now() + kFirstAnswer;
        m_firstTry = true;
        lockLoop();
        connectLocked();
        unlockLoop();
    }

    ~PulseAudioSink() override
    {
        abort();
        if (!m_loop)
            return;
        lockLoop();
        closeLocked();
        if (m_timer)
            pa_threaded_mainloop_get_api(m_loop)->time_free(m_timer);
        m_timer = nullptr;
        unlockLoop();
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    bool write(std::span<const int16_t> samples) override
    {
        const auto* data = reinterpret_cast<const uint8_t*>(samples.data());
        size_t left = samples.size_bytes();
        // A device that does not take samples in time is, for the reader's
        // timing, one that is gone: the write waits no longer than until its
        // samples' end at the real-time pace of the writes so far (at most
        // two buffers ahead of now), and what was not taken by then is
        // dropped, heard on the clock rather than late.
        const auto start = std::chrono::steady_clock::now();
        const auto own = std::chrono::microseconds(int64_t(samples.size() / m_format.channels) * 1000000 /
                                                   int64_t(m_format.rate));
        // A writer a little late (its own work between writes) catches up on
        // the next ones rather than pushing every later deadline back; one
        // idle for a while starts from now.
        if (m_due < start - kBuffer)
            m_due = start;
        m_due = std::min(m_due, start + 2 * kBuffer) + own;
        while (left > 0) {
            if (m_aborted.load())
                return false;
            if (!m_ready.load() && m_firstTry.load() && std::chrono::steady_clock::now() < m_firstAnswerBy) {
                const uint64_t before = events();
                std::unique_lock hold(m_waitLock);
                m_waitWake.wait_until(hold, m_firstAnswerBy, [&] {
                    return m_events != before || m_ready.load() || !m_firstTry.load() || m_aborted.load();
                });
                continue;
            }
            if (!m_ready.load()) {
                // No device: the rest at the real-time pace.
                return m_clock.write(std::span<const int16_t>(reinterpret_cast<const int16_t*>(data), left / 2)) &&
                       !m_aborted.load();
            }
            uint64_t seen = 0;
            auto stalledBy = std::chrono::steady_clock::time_point::max();
            lockLoop();
            if (m_stream && m_ready.load()) {
                const auto now = std::chrono::steady_clock::now();
                const size_t room = pa_stream_writable_size(m_stream);
                if (room == size_t(-1)) {
                    dropLocked(contextError());
                } else if (room >= m_frameBytes) {
                    const size_t n = std::min(left, room / m_frameBytes * m_frameBytes);
                    if (pa_stream_write(m_stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                        dropLocked(contextError());
                    } else {
                        m_written += n;
                        data += n;
                        left -= n;
                        m_lastTaken = now;
                        settledLocked(now);
                    }
                    unlockLoop();
                    continue;
                } else if (now >= m_lastTaken + kStall) {
                    dropLocked("it stopped taking samples");
                } else {
                    seen = events();
                    stalledBy = m_lastTaken + kStall;
                }
            }
            unlockLoop();
            if (!m_ready.load())
                continue;
            if (std::chrono::steady_clock::now() >= m_due)
                return !m_aborted.load();
            std::unique_lock hold(m_waitLock);
            m_waitWake.wait_until(hold, std::min(m_due, stalledBy),
                                  [&] { return m_events != seen || m_aborted.load(); });
        }
        return !m_aborted.load();
    }

    void flush() override
    {
        m_clock.flush();
        m_due = {};
        if (!m_loop || !m_ready.load())
            return;
        lockLoop();
        if (m_stream && m_ready.load()) {
            // Asked for, not waited for.
            if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr))
                pa_operation_unref(op);
            m_written = 0;
            m_playing = false;
        }
        unlockLoop();
    }

    void abort() override
    {
        m_aborted = true;
        m_clock.abort();
        {
            std::scoped_lock hold(m_waitLock);
            ++m_events;
        }
        m_waitWake.notify_all();
    }

    std::string name() const override { return "pulse"; }

    // The stream's buffer and the sound card's delay, from the timing the
    // server last sent, brought forward by the loop; with no device, what
    // the clock pace has taken ahead.
    std::chrono::microseconds latency() override
    {
        if (!m_ready.load())
            return m_clock.latency();
        pa_usec_t usec = 0;
        int negative = 0;
        bool known = false;
        // No timing yet: everything written since the stream began is held,
        // as far as its target buffer.
        size_t held = 0;
        lockLoop();
        if (m_stream && m_ready.load()) {
            known = pa_stream_get_latency(m_stream, &usec, &negative) == 0;
            held = std::min(m_written, m_targetBytes);
        }
        unlockLoop();
        if (!known)
            return std::chrono::microseconds(int64_t(pa_bytes_to_usec(held, &m_format)));
        return std::chrono::microseconds(negative ? 0 : int64_t(usec));
    }

    bool playing() override { return m_playing.load(); }

    // Also while a server is still answering the first time, briefly.
    bool ready() override
    {
        return m_ready.load() || (m_firstTry.load() && std::chrono::steady_clock::now() < m_firstAnswerBy);
    }

private:
    void lockLoop()
    {
        pa_threaded_mainloop_lock(m_loop);
        loopLockTaken(m_loop);
    }
    void unlockLoop()
    {
        loopLockLeft(m_loop);
        pa_threaded_mainloop_unlock(m_loop);
    }
    // Callbacks run on the loop's thread with its lock held.
    class InLoop {
    public:
        explicit InLoop(void* self) : m_sink(static_cast<PulseAudioSink*>(self)) { loopLockTaken(m_sink->m_loop); }
        ~InLoop() { loopLockLeft(m_sink->m_loop); }
        InLoop(const InLoop&) = delete;
        InLoop& operator=(const InLoop&) = delete;
        PulseAudioSink* operator->() const { return m_sink; }

    private:
        PulseAudioSink* m_sink;
    };

    const char* contextError() const { return m_context ? pa_strerror(pa_context_errno(m_context)) : "closed"; }

    uint64_t events()
    {
        std::scoped_lock hold(m_waitLock);
        return m_events;
    }
    // From libpulse's thread, its lock held: a writer waiting looks again.
    void wake()
    {
        {
            std::scoped_lock hold(m_waitLock);
            ++m_events;
        }
        m_waitWake.notify_all();
    }

    void armTimerLocked(std::chrono::milliseconds after)
    {
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, pa_usec_t(after.count()) * PA_USEC_PER_MSEC);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        if (m_timer)
            api->time_restart(m_timer, &when);
        else
            m_timer = api->time_new(api, &when, &PulseAudioSink::onTimer, this);
    }

    void connectLocked()
    {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "velmora");
        if (!m_context) {
            dropLocked("no client context");
            return;
        }
        pa_context_set_state_callback(m_context, &PulseAudioSink::onContextState, this);
        m_connecting = true;
        armTimerLocked(kConnectTimeout);
        // Never starts a server of its own: that would wait here.
        // A failure may already have been told through the state callback.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && m_context)
            dropLocked(m_context);
    }

    void openStreamLocked()
    {
        m_stream = pa_stream_new(m_context, "live room", &m_format, nullptr);
        if (!m_stream) {
            dropLocked(contextError());
            return;
        }
        pa_stream_set_state_callback(m_stream, &PulseAudioSink::onStreamState, this);
        pa_stream_set_write_callback(m_stream, &PulseAudioSink::onWritable, this);
        pa_stream_set_started_callback(m_stream, &PulseAudioSink::onStarted, this);
        pa_stream_set_underflow_callback(m_stream, &PulseAudioSink::onUnderflow, this);
        m_playing = false;
        // A short target buffer: a write never waits much longer than this,
        // so stopping the player stays quick.
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(m_targetBytes = pa_usec_to_bytes(200 * 1000, &m_format));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                             PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0 && m_stream)
            dropLocked(contextError());
    }

    void closeLocked()
    {
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_set_started_callback(m_stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        m_ready = false;
        m_connecting = false;
        m_written = 0;
    }

    // The server failed, went or did not answer in time: the samples go on at
    // the clock's pace, and it is tried again after a pause. Said once per
    // loss, not per write or per try.
    void dropLocked(const char* why) { dropLocked(why, false); }
    // The same with the context's own word on why: refused where nobody
    // listens at the server's address.
    void dropLocked(pa_context* context)
    {
        const int error = pa_context_errno(context);
        dropLocked(pa_strerror(error), error == PA_ERR_CONNECTIONREFUSED);
    }
    void dropLocked(const char* why, bool nobodyListens)
    {
        const bool wasReady = m_ready.load();
        m_firstTry = false;
        closeLocked();
        if (m_aborted.load()) {
            // Done with: nothing to tell, nothing to try again.
            wake();
            return;
        }
        if (!m_warned) {
            m_warned = true;
            if (wasReady)
                VLOG_WARN("player audio: lost the sound server (%s); playing on the clock until it answers", why);
            else
                VLOG_WARN("player audio: no sound server answers (%s); playing on the clock until one does", why);
        } else if (!(nobodyListens && m_nobodyListened)) {
            VLOG_DEBUG("player audio: the sound server still does not answer (%s)", why);
        }
        m_nobodyListened = nobodyListens;
        m_clock.flush();
        if (nobodyListens) {
            armTimerLocked(kGoneRetry);
        } else {
            armTimerLocked(m_retry);
            m_retry = std::min(m_retry * 2, kMaxRetry);
        }
        wake();
    }

    // A stream that has taken samples since kSettled after it began: the
    // server is back, a later loss is a new one and tries start quickly again.
    void settledLocked(std::chrono::steady_clock::time_point now)
    {
        if (now < m_readyAt + kSettled)
            return;
        if (m_warned)
            VLOG_INFO("player audio: the sound server answers again");
        m_warned = false;
        m_retry = kFirstRetry;
    }

    static void onTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self)
    {
        const InLoop sink(self);
        if (sink->m_aborted.load())
            return;
        if (sink->m_connecting)
            sink->dropLocked("no answer in time");
        else if (!sink->m_context)
            sink->connectLocked();
    }

    static void onContextState(pa_context* context, void* self)
    {
        const InLoop sink(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            sink->openStreamLocked();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            sink->dropLocked(context);
            break;
        default:
            break;
        }
    }

    static void onStreamState(pa_stream* stream, void* self)
    {
        const InLoop sink(self);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            sink->m_connecting = false;
            sink->m_firstTry = false;
            if (sink->m_timer)
                pa_threaded_mainloop_get_api(sink->m_loop)->time_restart(sink->m_timer, nullptr);
            // Back only once it has played a while (settledLocked): a server
            // that accepts streams and stalls them is one loss.
            sink->m_readyAt = sink->m_lastTaken = std::chrono::steady_clock::now();
            sink->m_ready = true;
            sink->wake();
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            sink->dropLocked(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
            break;
        default:
            break;
        }
    }

    static void onStarted(pa_stream*, void* self)
    {
        const InLoop sink(self);
        sink->m_playing = true;
        sink->wake();
    }
    static void onUnderflow(pa_stream*, void* self)
    {
        const InLoop sink(self);
        sink->m_playing = false;
    }

    static void onWritable(pa_stream*, size_t, void* self)
    {
        const InLoop sink(self);
        sink->wake();
    }

    pa_sample_spec m_format{};
    size_t m_frameBytes = 4;
    NullAudioSink m_clock;
    pa_threaded_mainloop* m_loop = nullptr;
    // Below, under the loop's lock.
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_timer = nullptr;  // the connection's time-out, or the next try
    bool m_connecting = false;
    bool m_warned = false;
    bool m_nobodyListened = false;  // the last try found nobody at the address (said once in a row)
    std::chrono::milliseconds m_retry = kFirstRetry;
    size_t m_written = 0;      // bytes written since the stream began or was flushed
    std::chrono::steady_clock::time_point m_readyAt{};    // when the stream began
    std::chrono::steady_clock::time_point m_lastTaken{};  // when the stream last took samples
    size_t m_targetBytes = 0;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_playing{false};   // the stream's buffer has filled and plays
    std::atomic<bool> m_firstTry{false};  // connecting the first time, nothing failed yet
    std::chrono::steady_clock::time_point m_firstAnswerBy{};
    // The player's thread's: when what it has written ends at real-time pace.
    std::chrono::steady_clock::time_point m_due{};
    std::atomic<bool> m_aborted{false};
    std::mutex m_waitLock;
    std::condition_variable m_waitWake;
    uint64_t m_events = 0;  // under m_waitLock: something a waiting writer looks at happened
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
    if (output == "pulse")
        return std::make_unique<PulseAudioSink>(sampleRate, channels);
    if (output != "null") {
        VLOG_WARN("player audio: unknown output \"%s\", using the null sink", output.c_str());
    }
    return std::make_unique<NullAudioSink>(sampleRate, channels);
}

std::unique_ptr<PlayerAudioSink> PlayerAudioSink::openSoundServer(int32_t sampleRate, int32_t channels)
{
    return std::make_unique<PulseAudioSink>(sampleRate, channels);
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
