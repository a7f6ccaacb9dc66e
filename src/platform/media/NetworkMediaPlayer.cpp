#include "platform/media/NetworkMediaPlayer.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/media/PlayerAudioSink.h"
#include "platform/media/PlayerVideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

namespace {

using Category = MediaPlayerOptions::Category;
constexpr const char* kProtocolWhitelist = "rtmp,rtmps,tcp,tls";

// A stream that sends nothing for this long has failed: a server that takes
// the connection and answers nothing, or stops in the middle of the open and
// holds it. Short enough that the room says it reconnects within 5 s.
constexpr std::chrono::milliseconds kOpenQuietLimit{4000};
// Once the stream plays, a pause of a few seconds is ridden out (a server
// frozen for 3 s, a link that holds 5 s back and then bursts, whose late
// part is dropped to the live edge); a longer one is a failed stream. The
// room's frame-rate check gives up on a still picture sooner.
constexpr std::chrono::milliseconds kReadQuietLimit{8000};

// What libavformat's interrupt callback answers on the reading thread: the
// player's shut-down at once, and an open or read that has received no byte
// for the limit its step was armed with. The limit counts from the start of
// each step, and again from each byte the input takes in (the RTMP handshake
// has no input buffer yet, so the open counts from its start).
class ReadDeadline {
public:
    explicit ReadDeadline(const std::atomic<bool>& abort) : m_abort(abort) {}

    AVIOInterruptCB callback() { return AVIOInterruptCB{answer, this}; }
    // The input whose bytes count as progress, once it is opened, for as
    // long as the answer lives: avformat_close_input frees the context
    // before its connection closes, and the close still asks the callback.
    struct Watching {
        ReadDeadline& deadline;
        ~Watching() { deadline.m_input = nullptr; }
    };
    [[nodiscard]] Watching watch(const AVFormatContext* input)
    {
        m_input = input;
        return Watching{*this};
    }
    void arm(std::chrono::milliseconds limit)
    {
        m_limit = limit;
        m_expired = false;
        m_bytesSeen = bytesRead();
        m_until = std::chrono::steady_clock::now() + limit;
    }
    // Whether the last step ended because nothing came.
    bool expired() const { return m_expired; }

private:
    static int answer(void* opaque) { return static_cast<ReadDeadline*>(opaque)->interrupted() ? 1 : 0; }
    bool interrupted()
    {
        if (m_abort.load())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (const int64_t bytes = bytesRead(); bytes != m_bytesSeen) {
            m_bytesSeen = bytes;
            m_until = now + m_limit;
        }
        if (now < m_until)
            return false;
        m_expired = true;
        return true;
    }
    int64_t bytesRead() const { return m_input && m_input->pb ? m_input->pb->bytes_read : -1; }

    const std::atomic<bool>& m_abort;
    const AVFormatContext* m_input = nullptr;
    int64_t m_bytesSeen = -1;
    std::chrono::milliseconds m_limit = kOpenQuietLimit;
    std::chrono::steady_clock::time_point m_until = std::chrono::steady_clock::time_point::max();
    bool m_expired = false;
};

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

double streamRate(const AVStream& stream)
{
    for (const AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate})
        if (rate.num > 0 && rate.den > 0)
            return av_q2d(rate);
    return 0;
}

// The sound path: the stream's decoder, a converter to interleaved 16-bit
// samples (two channels at most) and the sink.
class SoundPath {
public:
    ~SoundPath()
    {
        swr_free(&m_converter);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }

    bool open(const AVCodecParameters& stream)
    {
        const AVCodec* codec = avcodec_find_decoder(stream.codec_id);
        if (!codec || !(m_context = avcodec_alloc_context3(codec))
            || avcodec_parameters_to_context(m_context, &stream) < 0 || avcodec_open2(m_context, codec, nullptr) < 0
            || !(m_frame = av_frame_alloc()))
            return false;
        return true;
    }

    // Decodes the packet and writes its sound; `first` runs before the first
    // samples go to the sink. False once the sink was aborted.
    template <typename Sink> bool play(const AVPacket& packet, Sink&& sinkFor)
    {
        if (avcodec_send_packet(m_context, &packet) < 0)
            return true;
        while (avcodec_receive_frame(m_context, m_frame) >= 0) {
            const bool more = convertAndWrite(sinkFor);
            av_frame_unref(m_frame);
            if (!more)
                return false;
        }
        return true;
    }

    // What the sink has taken, in seconds of the stream.
    double secondsWritten() const { return m_rate > 0 ? double(m_framesWritten) / m_rate : 0; }

private:
    template <typename Sink> bool convertAndWrite(Sink&& sinkFor)
    {
        const int channels = m_frame->ch_layout.nb_channels > 1 ? 2 : 1;
        if (!m_converter) {
            AVChannelLayout out{};
            av_channel_layout_default(&out, channels);
            const int rc = swr_alloc_set_opts2(&m_converter, &out, AV_SAMPLE_FMT_S16, m_frame->sample_rate,
                                               &m_frame->ch_layout, AVSampleFormat(m_frame->format),
                                               m_frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&out);
            if (rc < 0 || swr_init(m_converter) < 0) {
                swr_free(&m_converter);
                return true;
            }
            m_rate = m_frame->sample_rate;
            m_channels = channels;
        }
        if (m_frame->sample_rate != m_rate)
            return true; // a stream that changes its rate midway keeps its first
        const int room = swr_get_out_samples(m_converter, m_frame->nb_samples);
        if (room <= 0)
            return true;
        m_samples.resize(size_t(room) * size_t(m_channels));
        uint8_t* target[1] = {reinterpret_cast<uint8_t*>(m_samples.data())};
        const int made = swr_convert(m_converter, target, room, const_cast<const uint8_t**>(m_frame->extended_data),
                                     m_frame->nb_samples);
        if (made <= 0)
            return true;
        PlayerAudioSink* sink = sinkFor(m_rate, m_channels);
        if (sink == nullptr)
            return true;
        if (!sink->write(std::span<const int16_t>(m_samples.data(), size_t(made) * size_t(m_channels))))
            return false;
        m_framesWritten += uint64_t(made);
        return true;
    }

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    SwrContext* m_converter = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    uint64_t m_framesWritten = 0;
    std::vector<int16_t> m_samples;
};

// A live room stays live: what the reader gets later than the stream's
// pace allows (a stalled sound device, a slow machine, a network stall that
// ends in a burst) is dropped, not played late. How late a packet is read is
// its arrival against its timestamp, over the earliest such figure seen,
// which is the stream's newest data arriving as soon as it is sent.
class LiveEdge {
public:
    // Whether the packet of the clocked stream, received at `receivedAt`
    // (seconds of the steady clock), is to be dropped.
    bool late(const AVPacket& packet, AVRational timeBase, double receivedAt)
    {
        const std::optional<double> behind = behindEarliest(packet, timeBase, receivedAt);
        if (!behind)
            return m_catchingUp;
        if (!m_catchingUp && *behind > kBehind) {
            m_catchingUp = true;
            VLOG_INFO("player: %.1f s behind the live stream; dropping what is late", *behind);
        } else if (m_catchingUp && *behind < kCaughtUp) {
            m_catchingUp = false;
            VLOG_INFO("player: back at the live stream");
        }
        return m_catchingUp;
    }
    // Takes in a packet read ahead of its turn: a packet received later than
    // it, but with an older stamp, is known to be late only from the newer
    // ones.
    void seen(const AVPacket& packet, AVRational timeBase, double receivedAt)
    {
        behindEarliest(packet, timeBase, receivedAt);
    }
    bool catchingUp() const { return m_catchingUp; }

    static double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    std::optional<double> behindEarliest(const AVPacket& packet, AVRational timeBase, double receivedAt)
    {
        const int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (stamp == AV_NOPTS_VALUE)
            return std::nullopt;
        const double at = double(stamp) * av_q2d(timeBase);
        const double arrival = receivedAt - at;
        // A publisher that starts again starts its timestamps again: a jump
        // says nothing about lateness.
        if (!m_known || std::abs(at - m_lastAt) > kJump) {
            m_known = true;
            m_earliest = arrival;
            m_catchingUp = false;
        }
        m_lastAt = at;
        m_earliest = std::min(m_earliest, arrival);
        return arrival - m_earliest;
    }

    // Beyond the jitter of a healthy stream; well within the 2 s a viewer may
    // be behind its newest data.
    static constexpr double kBehind = 1.0;
    static constexpr double kCaughtUp = 0.25;
    static constexpr double kJump = 10.0;
    bool m_known = false;
    bool m_catchingUp = false;
    double m_lastAt = 0;
    double m_earliest = 0;
};

// A shut-down player's reading thread on its way to the queue below, joined
// wherever it goes (a queue that ends at exit drops what it has not started).
struct EndingThread {
    explicit EndingThread(std::thread ended) : thread(std::move(ended)) {}
    ~EndingThread()
    {
        if (thread.joinable())
            thread.join();
    }
    std::thread thread;
};

// Where shut-down players' reading threads are waited for, off the main thread.
OperationQueue& endedPlayers()
{
    static OperationQueue queue("NetworkMediaPlayer.ended");
    return queue;
}

// The format options of a player's open, and those no option may undo.
AVDictionary* openSettings(const MediaPlayerOptions& options)
{
    AVDictionary* settings = nullptr;
    for (const auto& [key, value] : options.options(Category::Format))
        av_dict_set(&settings, key.c_str(), value.c_str(), 0);
    av_dict_set(&settings, "protocol_whitelist", kProtocolWhitelist, 0);
    // rtmps is verified whatever the options say: the server's certificate
    // against the system's store (or the "ca_file" the options hand in), its
    // name against the URL's host. Set last, so no option turns it off.
    av_dict_set(&settings, "tls_verify", "1", 0);
    return settings;
}

struct InputCloser {
    void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// The look at the stream's start read ahead from the network, and what it
// read is played first, all of it received by the look's end: the longer the
// look, the later that is played.
struct ReadAhead {
    std::unique_ptr<AVPacket, PacketFree> packet;
    double receivedAt;
};
struct LookAtTheStart {
    int64_t upTo;  // the input's byte position at its end
    double endedAt;
};

// Takes in the packets the look read, up to the first one read after them,
// so that the newest of them tells how late the oldest are; answers the read
// that ended it when it failed, else 0.
int takeReadAhead(AVFormatContext& input, int clocked, LookAtTheStart look, ReadDeadline& deadline, LiveEdge& live,
                  const std::atomic<bool>& abort, std::deque<ReadAhead>& readAhead)
{
    while (!abort.load()) {
        std::unique_ptr<AVPacket, PacketFree> ahead(av_packet_alloc());
        if (!ahead)
            break;
        deadline.arm(kReadQuietLimit);
        if (const int rc = av_read_frame(&input, ahead.get()); rc < 0)
            return rc;
        const bool lookedAt = ahead->pos >= 0 && ahead->pos < look.upTo;
        const double receivedAt = lookedAt ? look.endedAt : LiveEdge::now();
        if (ahead->stream_index == clocked)
            live.seen(*ahead, input.streams[clocked]->time_base, receivedAt);
        readAhead.push_back({std::move(ahead), receivedAt});
        if (!lookedAt)
            break;
    }
    return 0;
}

} // namespace

NetworkMediaPlayer::NetworkMediaPlayer(std::string url, MediaPlayerOptions options)
    : m_url(std::move(url)), m_options(std::move(options)), m_view(ui::make<MediaPlayerView>()),
      m_redraw(m_view->redraw()), m_slot(m_view->slot())
{
}

NetworkMediaPlayer::~NetworkMediaPlayer()
{
    shutdown();
}

void NetworkMediaPlayer::prepareToPlay()
{
    if (m_thread.joinable() || m_abort.load())
        return;
    m_self = weak_from_this();
    m_thread = std::thread([this] { run(); });
}

void NetworkMediaPlayer::play()
{
    {
        std::scoped_lock hold(m_pauseLock);
        m_paused = false;
    }
    m_pauseWake.notify_all();
    if (m_loadState.load() & MediaLoadStatePlayable)
        setPlaybackState(MediaPlaybackState::Playing);
}

void NetworkMediaPlayer::pause()
{
    {
        std::scoped_lock hold(m_pauseLock);
        m_paused = true;
    }
    if (m_loadState.load() & MediaLoadStatePlayable)
        setPlaybackState(MediaPlaybackState::Paused);
}

void NetworkMediaPlayer::shutdown()
{
    if (m_abort.exchange(true))
        return;
    m_messages.abort();
    {
        std::scoped_lock hold(m_pauseLock);
        m_paused = false;
    }
    m_pauseWake.notify_all();
    {
        std::scoped_lock hold(m_sinkLock);
        if (m_sink)
            m_sink->abort();
    }
    {
        std::scoped_lock hold(m_stateLock);
        m_playbackState = MediaPlaybackState::Stopped;
    }
    if (!m_thread.joinable())
        return;
    // The reading thread notices the abort at its next look at the interrupt
    // callback, which a read on a quiet socket makes only every tenth of a
    // second: the main thread does not wait for that. The player lives until
    // its thread has ended, and is let go on the main loop, as its view must be.
    auto self = m_self.lock();
    if (!self || !isMainThread()) {
        m_thread.join();
        return;
    }
    auto ending = std::make_shared<EndingThread>(std::move(m_thread));
    endedPlayers().addOperation([self = std::move(self), ending]() mutable {
        ending->thread.join();
        // Let go on the main thread whoever is logged in: an ended player
        // must go whatever a log-out did.
        MainLoop::main().post(sessionFree([self = std::move(self)] {}));
    });
}

double NetworkMediaPlayer::fpsInOutput() const
{
    const auto now = std::chrono::steady_clock::now();
    std::scoped_lock hold(m_statsLock);
    while (!m_outputTimes.empty() && now - m_outputTimes.front() > std::chrono::seconds(1))
        m_outputTimes.pop_front();
    return double(m_outputTimes.size());
}

void NetworkMediaPlayer::countOutputPicture()
{
    const auto now = std::chrono::steady_clock::now();
    std::scoped_lock hold(m_statsLock);
    m_outputTimes.push_back(now);
    while (now - m_outputTimes.front() > std::chrono::seconds(1))
        m_outputTimes.pop_front();
}

void NetworkMediaPlayer::notify(const char* name, nlohmann::json userInfo)
{
    MainLoop::main().post(m_scope.bind([this, name, userInfo = std::move(userInfo)] {
        if (!m_abort.load())
            NotificationCenter::defaultCenter().post(name, static_cast<MediaPlayer*>(this), userInfo);
    }));
}

void NetworkMediaPlayer::setPlaybackState(MediaPlaybackState state)
{
    {
        // A shut-down player stays Stopped, though its thread may still come
        // back from a look at the streams and mark it playing.
        std::scoped_lock hold(m_stateLock);
        if (m_abort.load() || m_playbackState.exchange(state) == state)
            return;
    }
    notify(kPlaybackStateDidChange);
}

void NetworkMediaPlayer::setLoadState(unsigned state)
{
    if (m_loadState.exchange(state) != state)
        notify(kLoadStateDidChange);
}

bool NetworkMediaPlayer::waitWhilePaused()
{
    std::unique_lock hold(m_pauseLock);
    m_pauseWake.wait(hold, [this] { return !m_paused || m_abort.load(); });
    return !m_abort.load();
}

void NetworkMediaPlayer::finishAtRead(const std::string& shown, int read, bool nothingCame)
{
    const bool ended = read == AVERROR_EOF;
    VLOG_INFO("player: %s %s: %s%s", shown.c_str(), ended ? "ended" : "failed", errorText(read).c_str(),
              nothingCame ? " (nothing came)" : "");
    setLoadState(MediaLoadStateUnknown);
    setPlaybackState(MediaPlaybackState::Stopped);
    notify(kPlaybackDidFinish,
           {{"reason", int(ended ? MediaFinishReason::PlaybackEnded : MediaFinishReason::PlaybackError)}});
}

void NetworkMediaPlayer::run()
{
    const std::string shown = maskedURL(m_url);
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return;
    // Declared before the input, which its callback may be asked by while it closes.
    ReadDeadline deadline(m_abort);
    opened->interrupt_callback = deadline.callback();
    AVDictionary* settings = openSettings(m_options);
    deadline.arm(kOpenQuietLimit);
    const int rc = avformat_open_input(&opened, m_url.c_str(), nullptr, &settings);
    av_dict_free(&settings);
    if (rc < 0) {
        if (!m_abort.load()) {
            // The TLS layer answers a certificate it does not trust, or one
            // made out to another host, with an I/O error.
            const bool overTls = strncasecmp(m_url.c_str(), "rtmps:", 6) == 0;
            VLOG_WARN("player: cannot open %s: %s%s", shown.c_str(), errorText(rc).c_str(),
                      deadline.expired()                 ? " (nothing came)"
                      : overTls && rc == AVERROR(EIO) ? " (the server's certificate is not trusted or not made out to its host; not played)"
                                                      : "");
            notify(kPlaybackDidFinish, {{"reason", int(MediaFinishReason::PlaybackError)}});
        }
        return;
    }
    std::unique_ptr<AVFormatContext, InputCloser> input(opened);
    // Declared after the input, so it ends first.
    const auto watching = deadline.watch(input.get());
    deadline.arm(kOpenQuietLimit);
    if (avformat_find_stream_info(input.get(), nullptr) < 0 && (m_abort.load() || deadline.expired())) {
        if (!m_abort.load()) {
            VLOG_WARN("player: nothing came from %s while its streams were looked at", shown.c_str());
            notify(kPlaybackDidFinish, {{"reason", int(MediaFinishReason::PlaybackError)}});
        }
        return;
    }
    const int64_t lookedAtUpTo = input->pb ? avio_tell(input->pb) : -1;
    const double lookEnded = LiveEdge::now();
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video >= 0)
        m_metadataFps = streamRate(*input->streams[video]);

    PlayerVideoDecoder::Options decoderOptions;
    decoderOptions.videotoolbox = m_options.intValue(Category::Player, "videotoolbox", 1) != 0;
    decoderOptions.codecOptions = m_options.options(Category::Codec);
    auto pictures = PlayerVideoDecoder::openVideoDecoder(video >= 0 ? input->streams[video]->codecpar : nullptr,
                                                         decoderOptions, m_messages);
    notify(kVideoDecoderOpen);
    SoundPath sound;
    const bool hasSound = audio >= 0 && sound.open(*input->streams[audio]->codecpar);
    std::unique_ptr<PlayerAudioSink> sink;

    VLOG_INFO("player: prepared %s (video %d, audio %d, %.2f fps)", shown.c_str(), video, audio, m_metadataFps.load());
    notify(kIsPreparedToPlayDidChange);
    setLoadState(MediaLoadStatePlayable | MediaLoadStatePlaythroughOK);
    if (m_options.intValue(Category::Player, "start-on-prepared", 1) != 0)
        play();
    else if (!m_abort.load())
        setPlaybackState(MediaPlaybackState::Paused);

    const int64_t maxFps = m_options.intValue(Category::Player, "max-fps", 0);
    // A picture is drawn when at least nine tenths of the capped interval
    // have passed since the last drawn one, so a stream at the cap keeps
    // every picture despite jitter.
    const auto drawInterval = maxFps > 0 ? std::chrono::microseconds(900000 / maxFps) : std::chrono::microseconds(0);
    std::chrono::steady_clock::time_point lastDrawn{};
    bool firstVideo = true;
    bool firstAudio = true;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::vector<VideoPicturePtr> decoded;
    LiveEdge live;
    const int clocked = hasSound ? audio : video;
    std::deque<ReadAhead> readAhead;
    // The read that ended the read-ahead, when it failed.
    int readAheadEnd = clocked >= 0 && lookedAtUpTo > 0
                           ? takeReadAhead(*input, clocked, {lookedAtUpTo, lookEnded}, deadline, live, m_abort, readAhead)
                           : 0;
    auto sinkFor = [&](int rate, int channels) -> PlayerAudioSink* {
        if (!sink) {
            sink = PlayerAudioSink::open(rate, channels);
            std::scoped_lock hold(m_sinkLock);
            m_sink = sink.get();
            if (m_abort.load())
                sink->abort();
        }
        if (firstAudio) {
            firstAudio = false;
            notify(kFirstAudioFrameRendered);
        }
        return sink.get();
    };

    while (packet && waitWhilePaused()) {
        int read = 0;
        double receivedAt = 0;
        if (!readAhead.empty()) {
            av_packet_move_ref(packet.get(), readAhead.front().packet.get());
            receivedAt = readAhead.front().receivedAt;
            readAhead.pop_front();
        } else if (readAheadEnd < 0) {
            read = std::exchange(readAheadEnd, 0);
        } else {
            deadline.arm(kReadQuietLimit);
            read = av_read_frame(input.get(), packet.get());
            receivedAt = LiveEdge::now();
        }
        if (read < 0) {
            if (!m_abort.load())
                finishAtRead(shown, read, deadline.expired());
            break;
        }
        const bool late = packet->stream_index == clocked
                              ? live.late(*packet, input->streams[clocked]->time_base, receivedAt)
                              : live.catchingUp();
        if (packet->stream_index == video && pictures) {
            // Late pictures are still decoded (the next ones refer to them),
            // but only the ones to be drawn are converted, at the size the
            // view last drew at.
            decoded.clear();
            pictures->decode(packet.get(), m_slot->placement(), [&] {
                if (late)
                    return false;
                countOutputPicture();
                const auto now = std::chrono::steady_clock::now();
                if (maxFps > 0 && !firstVideo && now - lastDrawn < drawInterval)
                    return false;
                lastDrawn = now;
                return true;
            }, decoded);
            for (VideoPicturePtr& picture : decoded) {
                MediaPlayerView::deliver(m_redraw, m_slot, std::move(picture));
                if (firstVideo) {
                    firstVideo = false;
                    notify(kFirstVideoFrameRendered);
                }
            }
        } else if (packet->stream_index == audio && hasSound && !late) {
            if (!sound.play(*packet, sinkFor))
                break;
            m_soundSeconds = sound.secondsWritten();
        }
        av_packet_unref(packet.get());
    }
    std::scoped_lock hold(m_sinkLock);
    m_sink = nullptr;
}

} // namespace platform
