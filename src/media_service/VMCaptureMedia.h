// The anchor's broadcast: the process-wide capture-and-push object. It builds
// the live session (camera and microphone capture, H.264 and AAC encoding,
// RTMP push) with the broadcast's fixed settings, starts the push when the
// room service hands it the push URL, and offers the beauty, camera, torch,
// preview and microphone-mute switches. It is also the front of the karaoke
// player: load, play and reset an accompaniment, follow the system volume and
// post the song's progress as "UPDATE_PLAYER_CURRENT_TIME" (while the song
// plays, and once after it paused, stopped or ended).
//
// Threads: capture and push calls may come from any thread (the push from the
// room kernel's thread, stop from the main thread); they run one at a time on
// the object's own serial executor, which is never the main thread and never
// waits for it. The accompaniment front, the volume and the progress run on
// the main thread. Not the co-host engine: mics of co-hosts go through the
// mic media service.
#pragma once

#include "karaoke/HCPlayerManagerDelegate.h"
#include "karaoke/LrcView.h"
#include "media_service/VMCaptureMediaDelegate.h"
#include "platform/CallbackScope.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/media/LiveConfiguration.h"
#include "platform/media/MediaFrames.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class HCPlayerManager;
class VMMicInfoItem;

namespace platform {
class LiveSession;
}

class VMCaptureMedia : public HCPlayerManagerDelegate {
public:
    static constexpr const char* kUpdatePlayerCurrentTime = "UPDATE_PLAYER_CURRENT_TIME";

    static VMCaptureMedia& defaultCaptureMedia();

    VMCaptureMediaDelegate* delegate() const { return m_delegate; }
    void setDelegate(VMCaptureMediaDelegate* delegate) { m_delegate = delegate; }

    // Capture and push
    // startCapture(item, true, true). A null item means no mic: 432 x 768.
    bool startCapture(const std::shared_ptr<VMMicInfoItem>& micInfoItem);
    // Builds and starts the live session; a session that exists is kept (only
    // the mic item changes). Always true.
    bool startCapture(const std::shared_ptr<VMMicInfoItem>& micInfoItem, bool isFront, bool isBeauty);
    // The room service's push-URL sink: pushes the running session to the
    // stream. An empty URL, or no session, does nothing.
    void startLive(const platform::LiveStreamInfo& stream);
    void stopCapture();
    bool isSeesioning() const;

    // Main thread. The camera's picture is drawn in view (behind its
    // subviews) from now until stopCapture, in this session or the next one
    // built before it; the same view again changes nothing.
    void setPreView(const std::shared_ptr<ui::UIView>& view);
    std::shared_ptr<ui::UIView> preView() const;
    bool isBeauty() const;
    void changeBeauty();
    bool isFrontDevice() const;
    void changeCaptureDevice();
    bool isFlash() const;
    void changeFlash();
    // Mute of the broadcast's microphone, mirrored in the setting "IS_NO_AUDIO".
    void setNoAudio(bool noAudio);
    bool isNoAudio() const { return m_noAudio; }

    // Kept for the room screen's calls; they do nothing.
    void makeTimer() {}
    void stopVideoCapture() {}
    void stopCaptureNoSong() {}
    void stopRecord() {}
    void startRecord() {}
    bool startCaptureOnlyVideo(const std::shared_ptr<VMMicInfoItem>&, bool, bool) { return true; }
    bool isRecording() const { return false; }
    bool setDefaultAudioInputDeviceVolume(float) { return true; }
    float getDefaultAudioInputDeviceVolume() const { return 0; }

    // Accompaniment front (main thread)
    std::shared_ptr<LrcView> audio_song_initPlayerWithMusicFilePath(const std::string& musicPath,
                                                                    const std::string& lrcPath, ui::UIView* hostView,
                                                                    double x, double y, platform::Size size);
    void audio_song_initPlayerWithMusicFilePath(const std::string& musicPath);
    void audio_song_reset();
    void audio_song_startPlay();
    void audio_song_pausePlay();
    void audio_song_resumePlay();
    void audio_song_stopPlay();
    bool audio_song_isPlaying() const;
    bool audio_song_isMdone() const;
    const std::optional<std::string>& audio_song_url() const { return m_audioPath; }
    double audio_song_current_progress() const;
    const std::shared_ptr<LrcView>& lrcView() const { return m_lrcView; }
    void OnPlayerCurrentTime(double t) override;
    // Once the player's position is taken in and the lyric view shows the
    // player's state, a tick would change nothing here.
    bool WantsPlayerCurrentTime() const override;
    void resumeCurrentTime();
    double currentTime() const { return m_currentTime; }

    // Volume
    float getVolumeLevel() const;
    void volumeChanged(const platform::Notification& notification);
    void makeVolume(double volume);
    float volume() const { return m_volume; }
    static float CoverDB2Amplitude(float dB);

    // The live session while one exists; for the room screen's state and tests.
    platform::LiveSession* liveSession() const { return m_session.get(); }
    // The video size the current session was built with (0 x 0 without one).
    std::pair<int32_t, int32_t> videoSize() const;

private:
    VMCaptureMedia();
    ~VMCaptureMedia() override;
    void runSerial(const std::function<void()>& work) const;
    void processCapturedAudio(platform::AudioBuffer& buffer);

    mutable platform::OperationQueue m_executor{"VMCaptureMedia", platform::OperationQueue::kSerial};
    std::unique_ptr<platform::LiveSession> m_session;  // executor only
    std::shared_ptr<platform::VideoSink> m_previewSink;  // executor only
    std::weak_ptr<ui::UIView> m_preView;                // executor only
    std::weak_ptr<VMMicInfoItem> m_micInfoItem;
    std::atomic<bool> m_noAudio{false};
    std::atomic<bool> m_hasSession{false};
    HCPlayerManager& m_player;
    std::optional<std::string> m_audioPath;
    std::shared_ptr<LrcView> m_lrcView;
    std::atomic<float> m_volume{0};
    double m_currentTime = 0;
    platform::NotificationCenter::Token m_firstProgressObserver = 0;
    std::atomic<VMCaptureMediaDelegate*> m_delegate{nullptr};
    // Last, so it goes first. The camera's second start and a capture's
    // stop are the device's, whoever broadcasts, so they do not end with a
    // session.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
