/*
 * Carries captured pictures and sound through filter, preview and hook to the encoders and on to
 * an RTMP connection. The device callbacks do the encoding and sending, while a push thread
 * connects, reconnects and installs the encoders. They meet under m_pushLock: a callback sends
 * only when publisher, encoder and epoch are set and the state is Start, so capture can run
 * without a push. The push thread may take m_pushLock while holding m_pushThreadLock, so code
 * holding m_pushLock must not take the other.
 */
#include "platform/media/LiveSession.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/media/AacEncoder.h"
#include "platform/media/AudioSource.h"
#include "platform/media/H264Encoder.h"
#include "platform/media/RtmpPublisher.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstring>

namespace platform {

namespace {

// The beauty filter: a light smoothing of the luma plane (skin blemishes
// are mostly fine luma detail), half filtered, half original.
void smoothLuma(VideoFrame& f)
{
    // The outermost rows and columns keep their values, since they lack a neighbour on one side; a
    // plane under 3 x 3 has no inner pixel at all.
    const int w = f.width, h = f.height;
    if (w < 3 || h < 3)
        return;
    // Filtering reads from a copy because the result overwrites the plane, and later pixels still
    // need their neighbours' original values.
    std::vector<uint8_t> src(f.y(), f.y() + size_t(w) * h);
    for (int y = 1; y < h - 1; ++y) {
        const uint8_t* up = &src[size_t(y - 1) * w];
        const uint8_t* mid = &src[size_t(y) * w];
        const uint8_t* down = &src[size_t(y + 1) * w];
        uint8_t* out = f.y() + size_t(y) * w;
        for (int x = 1; x < w - 1; ++x) {
            // The weights add up to 8, so flat areas stay unchanged. A pixel of 100 among
            // neighbours of 60 blurs to (240 + 400) / 8 = 80 and ends as (80 + 100 + 1) / 2 = 90.
            const int blurred = (up[x] + down[x] + mid[x - 1] + mid[x + 1] + 4 * mid[x]) / 8;
            out[x] = uint8_t((blurred + mid[x] + 1) / 2);
        }
    }
}

} // namespace

std::pair<int32_t, int32_t> LiveSession::presetSize(int32_t sessionPreset)
{
    // Preset 2 and every unknown value give the largest size.
    switch (sessionPreset) {
    case 0:
        return {360, 640};
    case 1:
        return {540, 960};
    default:
        return {720, 1280};
    }
}

LiveSession::LiveSession(LiveAudioConfiguration audio, LiveVideoConfiguration video, MediaDevices::Settings devices)
    : m_audioConfig(audio), m_videoConfig(video), m_devices(std::move(devices))
{
}

LiveSession::~LiveSession()
{
    // The push thread is joined first and capture stopped next, because both use members of this
    // object; the scaler goes last, as the video callback scales with it.
    stopLive();
    setRunning(false);
    sws_freeContext(m_scaler);
}

CameraPosition LiveSession::captureDevicePosition() const
{
    return m_position;
}

void LiveSession::setCaptureDevicePosition(CameraPosition position)
{
    // Kept even without a camera, so that setRunning() can apply it to the next one it makes.
    m_position = position;
    if (m_camera)
        m_camera->setPosition(position);
}

bool LiveSession::torch() const
{
    return m_torch;
}

void LiveSession::setTorch(bool on)
{
    m_torch = on;
    if (m_camera)
        m_camera->setTorch(on);
}

void LiveSession::setPreView(std::shared_ptr<VideoSink> view)
{
    std::lock_guard<std::mutex> guard(m_previewLock);
    m_preview = std::move(view);
}

std::shared_ptr<VideoSink> LiveSession::preView() const
{
    std::lock_guard<std::mutex> guard(m_previewLock);
    return m_preview;
}

void LiveSession::setAudioHook(AudioHook hook)
{
    std::lock_guard<std::mutex> guard(m_hookLock);
    m_audioHook = std::move(hook);
}

bool LiveSession::setRunning(bool running)
{
    if (running == m_running)
        return true;
    if (!running) {
        // The same path undoes a failed start, so it has to cope with devices that never opened.
        m_running = false;
        if (m_camera)
            m_camera->stop();
        if (m_microphone)
            m_microphone->stop();
        m_camera.reset();
        m_microphone.reset();
        return true;
    }
    const auto [cw, ch] = presetSize(m_videoConfig.sessionPreset);
    m_camera = MediaDevices::makeCamera(m_devices, cw, ch, m_videoConfig.videoFrameRate);
    m_microphone = MediaDevices::makeMicrophone(m_devices, m_audioConfig.audioSampleRate, m_audioConfig.numberOfChannels);
    m_camera->setPosition(m_position);
    m_camera->setTorch(m_torch);
    // Set before the devices start: the failure branch calls setRunning(false), which would return
    // early and leave them in place if this were still false.
    m_running = true;
    const bool cameraOk = m_camera->start([this](VideoFrame& f) { onVideoFrame(f); });
    // The microphone is tried even after the camera has failed, so the log line can carry both
    // errors. They are read before setRunning(false) destroys the devices.
    const bool microphoneOk = m_microphone->start([this](AudioBuffer& b) { onAudioBuffer(b); });
    if (!cameraOk || !microphoneOk) {
        VLOG_ERROR("capture cannot start: %s %s", m_camera->lastError().c_str(), m_microphone->lastError().c_str());
        setRunning(false);
        return false;
    }
    return true;
}

void LiveSession::onVideoFrame(VideoFrame& captured)
{
    // Rounded down to even numbers, as chroma planes are half size: 433 becomes 432. openPush()
    // rounds the same way, and the encoder relies on both sizes being equal.
    const int w = m_videoConfig.width & ~1, h = m_videoConfig.height & ~1;
    VideoFrame frame;
    if (captured.width == w && captured.height == h) {
        // Takes over the pixel buffer without copying, so the caller's frame no longer holds the
        // picture afterwards.
        frame = std::move(captured);
    } else {
        m_scaler = sws_getCachedContext(m_scaler, captured.width, captured.height, AV_PIX_FMT_YUV420P, w, h,
                                        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler)
            return;
        frame.allocate(w, h);
        const uint8_t* src[3] = {captured.y(), captured.u(), captured.v()};
        const int srcStride[3] = {captured.width, captured.width / 2, captured.width / 2};
        uint8_t* dst[3] = {frame.y(), frame.u(), frame.v()};
        const int dstStride[3] = {w, w / 2, w / 2};
        sws_scale(m_scaler, src, srcStride, 0, captured.height, dst, dstStride);
        frame.captureTimeMs = captured.captureTimeMs;
    }
    if (m_beauty)
        smoothLuma(frame);
    {
        // The lock is held during the call, so setPreView() waits for a picture being shown, and a
        // sink that calls it from here would deadlock.
        std::lock_guard<std::mutex> guard(m_previewLock);
        if (m_preview)
            m_preview->onVideoFrame(frame);
    }
    // Held through encoding and sending, which keeps the push thread from removing the encoder or
    // publisher in the middle of a picture.
    std::lock_guard<std::mutex> guard(m_pushLock);
    if (!m_publisher || !m_videoEncoder || !m_pushEpochMs || m_state != State::Start)
        return;
    // Pictures taken before the connection was ready are dropped.
    if (frame.captureTimeMs < *m_pushEpochMs)
        return;
    std::vector<H264Encoder::AccessUnit> units;
    if (!m_videoEncoder->encode(frame.i420.data(), m_videoPts++, units)) {
        VLOG_WARN("video encoding failed: %s", m_videoEncoder->error().c_str());
        return;
    }
    // The fallback avoids a division by zero. At 16 frames per second, picture 24 is stamped 24 *
    // 1000 / 16 = 1500 ms.
    const int fps = m_videoConfig.videoFrameRate > 0 ? m_videoConfig.videoFrameRate : 16;
    bool pushed = false;
    for (const auto& unit : units) {
        // Stamped from the picture count, so the stream keeps its exact rate.
        const auto stamp = uint32_t(unit.pts * 1000 / fps);
        if (m_publisher->sendH264(unit.data.data(), unit.data.size(), stamp) == 0) {
            ++m_videoFramesPushed;
            pushed = true;
        }
    }
    if (pushed)
        announcePushed();
}

void LiveSession::onAudioBuffer(AudioBuffer& buffer)
{
    {
        // The hook runs whether or not a push is open, and its changes reach the encoder because
        // the same buffer is encoded below.
        std::lock_guard<std::mutex> guard(m_hookLock);
        if (m_audioHook)
            m_audioHook(buffer);
    }
    std::lock_guard<std::mutex> guard(m_pushLock);
    if (!m_publisher || !m_audioEncoder || !m_pushEpochMs || m_state != State::Start)
        return;
    // Also keeps the unsigned subtraction below from wrapping around to a huge time.
    if (buffer.captureTimeMs < *m_pushEpochMs)
        return;
    std::vector<AacEncoder::Frame> frames;
    if (!m_audioEncoder->encode(buffer.samples.data(), buffer.frames(), buffer.captureTimeMs - *m_pushEpochMs,
                                frames)) {
        VLOG_WARN("audio encoding failed: %s", m_audioEncoder->error().c_str());
        return;
    }
    bool pushed = false;
    for (const auto& frame : frames)
        if (m_publisher->sendAacRaw(frame.data.data(), frame.data.size(), uint32_t(frame.timeMs)) == 0) {
            ++m_audioFramesPushed;
            pushed = true;
        }
    if (pushed)
        announcePushed();
}

void LiveSession::announcePushed()
{
    // The counts are read on the main thread, whose loop sleeps until a post
    // or a wake: without one, a wait on them would only see them at its end.
    MainLoop::main().wake();
}

// Runs on the push thread after each successful connect. Encoders are built in locals and handed
// over only once metadata and audio configuration are out, so no media frame can precede them and
// a failure leaves the session without encoders.
bool LiveSession::openPush(RtmpPublisher& publisher)
{
    auto video = std::make_unique<H264Encoder>();
    H264Encoder::Settings vs;
    vs.width = m_videoConfig.width & ~1;
    vs.height = m_videoConfig.height & ~1;
    vs.framesPerSecond = m_videoConfig.videoFrameRate;
    vs.bitRate = m_videoConfig.videoBitRate;
    vs.maxBitRate = m_videoConfig.videoMaxBitRate;
    vs.keyFrameInterval = m_videoConfig.videoMaxKeyframeInterval;
    if (!video->open(vs)) {
        VLOG_ERROR("%s", video->error().c_str());
        return false;
    }
    auto audio = std::make_unique<AacEncoder>();
    if (!audio->open(m_audioConfig.audioSampleRate, m_audioConfig.numberOfChannels, m_audioConfig.audioBitrate)) {
        VLOG_ERROR("%s", audio->error().c_str());
        return false;
    }
    publisher.sendMetadata(vs.width, vs.height, vs.framesPerSecond, vs.bitRate / 1000, m_audioConfig.audioSampleRate,
                           m_audioConfig.numberOfChannels, m_audioConfig.audioBitrate / 1000);
    if (publisher.sendAudioSpecificConfig(audio->audioSpecificConfig()) != 0)
        return false;
    publisher.setConfigSent(true);
    std::lock_guard<std::mutex> guard(m_pushLock);
    m_videoEncoder = std::move(video);
    m_audioEncoder = std::move(audio);
    // Picture count and epoch restart together, so each connection's timestamps begin near zero.
    m_videoPts = 0;
    m_pushEpochMs = mediaClockMs();
    return true;
}

void LiveSession::pushLoop(LiveStreamInfo stream)
{
    auto publisher = std::make_shared<RtmpPublisher>(stream.url);
    {
        std::lock_guard<std::mutex> guard(m_pushLock);
        m_publisher = publisher;
    }
    std::unique_lock<std::mutex> lock(m_pushThreadLock);
    while (!m_stopPush) {
        if (!publisher->connected()) {
            {
                // Dropping the encoders and the epoch makes the callbacks skip their frames until
                // openPush() has set up the new connection.
                std::lock_guard<std::mutex> guard(m_pushLock);
                m_videoEncoder.reset();
                m_audioEncoder.reset();
                m_pushEpochMs.reset();
            }
            m_state = State::Pending;
            // Connecting may take long, so the lock is released to let stopLive() set its flag
            // meanwhile; its join still waits for the attempt to end.
            lock.unlock();
            const int rc = publisher->connect();
            const bool ok = rc == RtmpPublisher::kOk && openPush(*publisher);
            lock.lock();
            if (ok) {
                VLOG_INFO("pushing to %s", redactStreamUrl(stream.url).c_str());
                m_state = State::Start;
            } else {
                VLOG_WARN("push to %s failed (%d)", redactStreamUrl(stream.url).c_str(), rc);
                m_state = State::Error;
                // Waits a second before the next attempt, but a stop request ends the wait at
                // once.
                m_pushWake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopPush; });
                continue;
            }
        }
        // While connected, the loop only looks every 200 ms whether the connection is still up.
        m_pushWake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stopPush; });
    }
    lock.unlock();
    std::lock_guard<std::mutex> guard(m_pushLock);
    m_videoEncoder.reset();
    m_audioEncoder.reset();
    m_pushEpochMs.reset();
    m_publisher.reset();
    publisher->disconnect();
    m_state = State::Stop;
}

void LiveSession::startLive(const LiveStreamInfo& stream)
{
    // Joins an earlier push thread first, since assigning to a std::thread that is still joinable
    // terminates the program. Only then may the stop flag be cleared.
    stopLive();
    {
        std::lock_guard<std::mutex> guard(m_pushThreadLock);
        m_stopPush = false;
    }
    m_state = State::Pending;
    m_pushThread = std::thread([this, stream] { pushLoop(stream); });
}

void LiveSession::stopLive()
{
    {
        // Setting the flag under the lock means the push thread cannot miss the wake between
        // testing it and going to sleep.
        std::lock_guard<std::mutex> guard(m_pushThreadLock);
        m_stopPush = true;
    }
    m_pushWake.notify_all();
    // Makes the call harmless when no push was started or it has already been stopped.
    if (m_pushThread.joinable())
        m_pushThread.join();
}

} // namespace platform
