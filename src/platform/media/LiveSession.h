// The live capture-and-push session (the phone's live kit): camera and
// microphone capture, a beauty filter, torch and preview, H.264 and AAC
// encoding and RTMP publishing, built from fixed audio and video settings.
// The owner switches capture on and off (running) and starts and stops the
// push; each of those calls comes from one thread at a time (the owner
// serialises them). Capture and encoding run on the devices' threads, the
// connection on a push thread of the session's own.
// Not a player, and not the co-host engine's sender.
#pragma once

#include "platform/media/LiveConfiguration.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/MediaFrames.h"
#include "platform/media/VideoSource.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct SwsContext;

namespace platform {

class AacEncoder;
class AudioSource;
class H264Encoder;
class RtmpPublisher;

class LiveSession {
public:
    enum class State { Ready, Pending, Start, Stop, Error };

    // Called with every captured buffer before it is encoded; may change it.
    using AudioHook = std::function<void(AudioBuffer&)>;

    LiveSession(LiveAudioConfiguration audio, LiveVideoConfiguration video, MediaDevices::Settings devices);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Capture on or off. False when a device cannot be opened.
    bool setRunning(bool running);
    bool running() const { return m_running; }

    // Starts pushing to the stream (connecting on the push thread; a lost
    // connection is made again every second until stopLive()).
    void startLive(const LiveStreamInfo& stream);
    void stopLive();
    State state() const { return m_state; }
    bool isPushing() const { return m_state == State::Start; }

    bool beautyFace() const { return m_beauty; }
    void setBeautyFace(bool on) { m_beauty = on; }
    CameraPosition captureDevicePosition() const;
    void setCaptureDevicePosition(CameraPosition position);
    bool torch() const;
    void setTorch(bool on);
    // Shared with the session, which hands it every captured frame (after
    // scaling and the beauty filter) on the capture thread; null for none.
    void setPreView(std::shared_ptr<VideoSink> view);
    std::shared_ptr<VideoSink> preView() const;

    void setAudioHook(AudioHook hook);

    const LiveAudioConfiguration& audioConfiguration() const { return m_audioConfig; }
    const LiveVideoConfiguration& videoConfiguration() const { return m_videoConfig; }
    // Size the camera delivers before scaling (the capture preset).
    static std::pair<int32_t, int32_t> presetSize(int32_t sessionPreset);

    uint64_t videoFramesPushed() const { return m_videoFramesPushed; }
    uint64_t audioFramesPushed() const { return m_audioFramesPushed; }

private:
    void onVideoFrame(VideoFrame& captured);
    void onAudioBuffer(AudioBuffer& buffer);
    void announcePushed();
    void pushLoop(LiveStreamInfo stream);
    bool openPush(RtmpPublisher& publisher);

    const LiveAudioConfiguration m_audioConfig;
    const LiveVideoConfiguration m_videoConfig;
    const MediaDevices::Settings m_devices;

    std::atomic<bool> m_running{false};
    std::atomic<State> m_state{State::Ready};
    std::atomic<bool> m_beauty{true};
    std::unique_ptr<VideoSource> m_camera;
    std::unique_ptr<AudioSource> m_microphone;
    std::atomic<CameraPosition> m_position{CameraPosition::Front};
    std::atomic<bool> m_torch{false};

    mutable std::mutex m_previewLock;
    std::shared_ptr<VideoSink> m_preview;
    std::mutex m_hookLock;
    AudioHook m_audioHook;

    // The push: publisher and encoders exist while a connection is open.
    std::mutex m_pushLock;  // guards the three below and m_pushEpochMs
    std::shared_ptr<RtmpPublisher> m_publisher;
    std::unique_ptr<H264Encoder> m_videoEncoder;
    std::unique_ptr<AacEncoder> m_audioEncoder;
    std::optional<uint64_t> m_pushEpochMs;
    int64_t m_videoPts = 0;
    SwsContext* m_scaler = nullptr;  // video thread only

    std::thread m_pushThread;
    std::mutex m_pushThreadLock;
    std::condition_variable m_pushWake;
    bool m_stopPush = false;

    std::atomic<uint64_t> m_videoFramesPushed{0};
    std::atomic<uint64_t> m_audioFramesPushed{0};
};

} // namespace platform
