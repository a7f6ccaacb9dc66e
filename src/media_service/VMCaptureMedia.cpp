/*
 * Owns one live capture session and steers the karaoke player beside it. Calls on the session go
 * through runSerial, which runs them one at a time on the executor and blocks the caller until
 * they are done. The player, the lyric view and the song position are not guarded that way and
 * stay on the main thread. The microphone mute travels through the user defaults: setNoAudio
 * writes it and the session's audio hook reads it for each buffer.
 */
#include "media_service/VMCaptureMedia.h"

#include "karaoke/HCPlayerManager.h"
#include "karaoke/player/CommonTools.h"
#include "media_service/AudioGain.h"
#include "model/VMMicInfoItem.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/media/CameraPreviewView.h"
#include "platform/media/LiveSession.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/SystemVolume.h"

#include <cmath>
#include <future>

namespace {

constexpr const char* kNoAudioKey = "IS_NO_AUDIO";
constexpr const char* kRestartRecordKey = "IS_RESTART_RECORD";
constexpr const char* kRestartKey = "restartSession";

// Set while this thread runs work for runSerial, so that a nested call can tell it is already on
// the executor.
thread_local bool t_onExecutor = false;

} // namespace

VMCaptureMedia& VMCaptureMedia::defaultCaptureMedia()
{
    static VMCaptureMedia media;
    return media;
}

VMCaptureMedia::VMCaptureMedia()
    : m_player(HCPlayerManager::defaultManager())
{
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::SystemVolume::kDidChangeNotification, this,
        [this](const platform::Notification& n) { volumeChanged(n); });
    // The observer above reports changes, so the level at startup has to be read and applied here
    // once.
    m_volume = getVolumeLevel();
    VLOG_INFO("_volume=%f", double(m_volume));
    makeVolume(m_volume);
    // The player's timer rests while nobody observes the progress; a screen
    // that starts observing gets it at once.
    m_firstProgressObserver = platform::NotificationCenter::defaultCenter().onFirstObserver(
        kUpdatePlayerCurrentTime, [this] { m_player.delegateWantsCurrentTime(); });
    m_player.setDelegate(this);
}

VMCaptureMedia::~VMCaptureMedia()
{
    // Its posted steps use the session and the song torn down here.
    m_scope.invalidate();
    platform::NotificationCenter::defaultCenter().removeObserver(m_firstProgressObserver);
    platform::MainLoop::main().cancelPrevious(this);
    // The session is torn down on the executor like its other uses, and runSerial returns only
    // after that, before the members are destroyed.
    runSerial([this] {
        if (m_session) {
            m_session->stopLive();
            m_session->setRunning(false);
            m_session.reset();
        }
    });
}

void VMCaptureMedia::runSerial(const std::function<void()>& work) const
{
    // A nested call runs in place. Queued on the serial executor, it would wait for the very
    // operation that is waiting for it.
    if (t_onExecutor) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference holds because the caller stays in this function until done is set.
    // For the same reason work must not wait for the main thread, which may be the blocked caller.
    m_executor.addOperation([&work, &done] {
        t_onExecutor = true;
        work();
        t_onExecutor = false;
        done.set_value();
    });
    finished.wait();
}

bool VMCaptureMedia::startCapture(const std::shared_ptr<VMMicInfoItem>& micInfoItem)
{
    return startCapture(micInfoItem, true, true);
}

bool VMCaptureMedia::startCapture(const std::shared_ptr<VMMicInfoItem>& micInfoItem, bool isFront, bool isBeauty)
{
    bool created = false;
    runSerial([&] {
        m_micInfoItem = micInfoItem;
        // With a session in place the isFront and isBeauty arguments have no effect;
        // changeCaptureDevice and changeBeauty alter a running one.
        if (m_session)
            return;
        platform::LiveAudioConfiguration audio;
        audio.numberOfChannels = 2;
        audio.audioBitrate = 96000;
        audio.audioSampleRate = 44100;
        platform::LiveVideoConfiguration video;
        video.videoBitRate = 1126400;
        video.videoMaxBitRate = 1433600;
        video.videoMinBitRate = 737280;
        video.videoFrameRate = 16;
        video.videoMaxKeyframeInterval = 16;
        video.outputImageOrientation = platform::LiveVideoOrientation::Portrait;
        video.autorotate = false;
        video.sessionPreset = 2;
        video.width = micInfoItem ? micInfoItem->getMicCifigWidth() : 432;
        video.height = micInfoItem ? micInfoItem->getMicCifigHeight() : 768;
        auto devices = platform::MediaDevices::Settings::fromDefaults(platform::UserDefaults::standard());
        m_session = std::make_unique<platform::LiveSession>(audio, video, devices);
        m_session->setBeautyFace(isBeauty);
        m_session->setCaptureDevicePosition(isFront ? platform::CameraPosition::Front : platform::CameraPosition::Back);
        m_session->setAudioHook([this](platform::AudioBuffer& buffer) { processCapturedAudio(buffer); });
        // A view chosen before the session existed left its sink in m_previewSink, and the new
        // session picks it up here. Without such a view this passes null.
        m_session->setPreView(m_previewSink);
        m_hasSession = true;
        // The mute setting lives in the user defaults and could still be on from before. It is
        // cleared before the devices run, so the first buffers are already heard.
        setNoAudio(false);
        if (!m_session->setRunning(true))
            VLOG_ERROR("the camera or the microphone did not start");
        // Also set when the devices did not start: the session is kept, and the optional restart
        // below still applies to it.
        created = true;
    });
    if (created && platform::UserDefaults::standard().boolForKey(kRestartRecordKey)) {
        // Some cameras only deliver after a second start; the restart gives them one.
        auto& loop = platform::MainLoop::main();
        // The stop comes at 800 ms and the start at 1600 ms, which leaves 800 ms between them.
        // Both look at m_session again because it may be gone by then, and both carry kRestartKey
        // so that stopCapture can cancel them together.
        loop.postDelayed(std::chrono::milliseconds(800), m_scope.bind([this] {
            runSerial([this] {
                if (m_session)
                    m_session->setRunning(false);
            });
        }), this, kRestartKey);
        loop.postDelayed(std::chrono::milliseconds(1600), m_scope.bind([this] {
            runSerial([this] {
                if (m_session)
                    m_session->setRunning(true);
            });
        }), this, kRestartKey);
    }
    return true;
}

// Runs as the session's audio hook and changes the samples in place. A gain of 0 silences the
// buffer but keeps its length, so the audio goes on without a gap.
void VMCaptureMedia::processCapturedAudio(platform::AudioBuffer& buffer)
{
    // Read per buffer: the mute takes effect within one buffer of being set.
    if (platform::UserDefaults::standard().boolForKey(kNoAudioKey))
        applyAudioGain(buffer.samples.data(), buffer.samples.size(), 0.0);
}

void VMCaptureMedia::startLive(const platform::LiveStreamInfo& stream)
{
    if (stream.url.empty())
        return;
    runSerial([&] {
        if (!m_session)
            return;
        VLOG_INFO("start push %s", platform::redactStreamUrl(stream.url).c_str());
        m_session->startLive(stream);
    });
}

void VMCaptureMedia::stopCapture()
{
    // Cancelled first, so that a restart still pending from this capture cannot stop and start a
    // session built by a later one.
    platform::MainLoop::main().cancelPrevious(this, kRestartKey);
    runSerial([this] {
        if (m_session) {
            m_session->stopLive();
            m_session->setRunning(false);
            m_session.reset();
        }
        // The preview belongs to the broadcast: a later capture (a viewer's
        // on a mic) draws in no view left over from it.
        m_previewSink.reset();
        m_preView.reset();
        m_hasSession = false;
    });
    // Unmuted only once the push has stopped: unmuting first let the
    // microphone's last buffers reach the viewers of a muted broadcast.
    setNoAudio(false);
    VLOG_INFO("stopCapture");
    m_noAudio = false;
    auto& loop = platform::MainLoop::main();
    // The player and the lyric view belong to the main thread. From another thread their reset is
    // posted, so the song may still be loaded when stopCapture returns there.
    if (loop.isMainThread()) {
        audio_song_stopPlay();
        audio_song_reset();
    } else {
        loop.post(m_scope.bind([this] {
            audio_song_stopPlay();
            audio_song_reset();
        }));
    }
}

bool VMCaptureMedia::isSeesioning() const
{
    // Reads an atomic and does not wait for the executor. It turns true as soon as the session is
    // built, before its devices have been started.
    return m_hasSession;
}

std::pair<int32_t, int32_t> VMCaptureMedia::videoSize() const
{
    std::pair<int32_t, int32_t> size{0, 0};
    runSerial([&] {
        if (m_session)
            size = {m_session->videoConfiguration().width, m_session->videoConfiguration().height};
    });
    return size;
}

void VMCaptureMedia::setPreView(const std::shared_ptr<ui::UIView>& view)
{
    // The stored view is weak, so one that has been destroyed compares as null and a new view is
    // attached as usual.
    if (view == preView())
        return;
    // The picture's view goes into the host here, on the main thread.
    std::shared_ptr<platform::VideoSink> sink = platform::CameraPreviewView::attach(view);
    runSerial([&] {
        // The view is kept without owning it, while the sink is held strongly so that it is there
        // for a session built later.
        m_preView = view;
        m_previewSink = sink;
        if (m_session)
            m_session->setPreView(sink);
    });
}

std::shared_ptr<ui::UIView> VMCaptureMedia::preView() const
{
    std::shared_ptr<ui::UIView> view;
    runSerial([&] { view = m_preView.lock(); });
    return view;
}

bool VMCaptureMedia::isBeauty() const
{
    bool on = false;
    // Without a session this reads false, as do isFrontDevice and isFlash.
    runSerial([&] { on = m_session && m_session->beautyFace(); });
    return on;
}

void VMCaptureMedia::changeBeauty()
{
    runSerial([&] {
        if (m_session)
            m_session->setBeautyFace(!m_session->beautyFace());
    });
}

bool VMCaptureMedia::isFrontDevice() const
{
    bool front = false;
    runSerial([&] { front = m_session && m_session->captureDevicePosition() == platform::CameraPosition::Front; });
    return front;
}

void VMCaptureMedia::changeCaptureDevice()
{
    runSerial([&] {
        if (!m_session)
            return;
        const bool front = m_session->captureDevicePosition() == platform::CameraPosition::Front;
        m_session->setCaptureDevicePosition(front ? platform::CameraPosition::Back : platform::CameraPosition::Front);
    });
}

bool VMCaptureMedia::isFlash() const
{
    bool on = false;
    runSerial([&] { on = m_session && m_session->torch(); });
    return on;
}

void VMCaptureMedia::changeFlash()
{
    runSerial([&] {
        if (m_session)
            m_session->setTorch(!m_session->torch());
    });
}

void VMCaptureMedia::setNoAudio(bool noAudio)
{
    // The atomic answers isNoAudio, while the stored setting is what processCapturedAudio obeys;
    // both have to change together.
    m_noAudio = noAudio;
    platform::UserDefaults::standard().set(kNoAudioKey, int64_t(noAudio ? 1 : 0));
}

// Accompaniment front

std::shared_ptr<LrcView> VMCaptureMedia::audio_song_initPlayerWithMusicFilePath(const std::string& musicPath,
                                                                              const std::string& lrcPath,
                                                                              ui::UIView* hostView, double x, double y,
                                                                              platform::Size size)
{
    m_audioPath = musicPath;
    auto view = m_player.iniPlayerWithMusicFilePath(musicPath, lrcPath, hostView, x, y, size);
    m_player.mixerInitWithinSampleRate(44100, 2, 44100, 2);
    // Applied after the load and the mixer setup, since volumeChanged brings the level only when
    // the system volume moves.
    makeVolume(m_volume);
    m_lrcView = view;
    return view;
}

// Loads music without lyrics. m_lrcView is left as it is, so a view of an earlier song stays until
// audio_song_reset.
void VMCaptureMedia::audio_song_initPlayerWithMusicFilePath(const std::string& musicPath)
{
    m_audioPath = musicPath;
    m_player.initPlayerWithMusicFilePath(musicPath);
    m_player.mixerInitWithinSampleRate(44100, 2, 44100, 2);
    makeVolume(m_volume);
}

void VMCaptureMedia::audio_song_reset()
{
    m_player.reset();
    m_audioPath.reset();
    if (m_lrcView && m_lrcView->superview())
        m_lrcView->removeFromSuperview();
    m_lrcView.reset();
}

void VMCaptureMedia::audio_song_startPlay()
{
    m_player.startPlay();
    if (m_lrcView)
        m_lrcView->setHidden(false);
}

void VMCaptureMedia::audio_song_pausePlay()
{
    m_player.pausePlay();
    if (m_lrcView)
        m_lrcView->setHidden(true);
}

void VMCaptureMedia::audio_song_resumePlay()
{
    m_player.resumePlay();
    if (m_lrcView)
        m_lrcView->setHidden(false);
}

void VMCaptureMedia::audio_song_stopPlay()
{
    m_player.stopPlay();
}

bool VMCaptureMedia::audio_song_isPlaying() const
{
    return m_player.isPlaying();
}

bool VMCaptureMedia::audio_song_isMdone() const
{
    return m_player.isMdone();
}

double VMCaptureMedia::audio_song_current_progress() const
{
    const int32_t total = m_player.getTotalDuration();
    // The fraction played: 30 of 120 seconds give 0.25. A song that is not loaded or has no known
    // length gives 0.
    return total > 0 ? m_player.getCurrentTime() / total : 0.0;
}

void VMCaptureMedia::OnPlayerCurrentTime(double t)
{
    const int32_t total = m_player.getTotalDuration();
    // Keeps the furthest position: after ticks at 10 and 12, a tick at 5 leaves 12.
    // resumeCurrentTime seeks to this value.
    if (t > m_currentTime)
        m_currentTime = t;
    // A song of unknown length has made no progress (never NaN or infinity).
    const double progress = total > 0 ? t / total : 0.0;
    platform::NotificationCenter::defaultCenter().post(
        kUpdatePlayerCurrentTime, {},
        {{"CURRENT_TIME", progress}, {"TOTLE_TIME", double(total)}, {"CURRENT", t}});
    // The view is brought in line in a later turn of the main loop, so it is not removed from
    // inside the player's own callback. By then a reset may have dropped it, hence the check.
    platform::MainLoop::main().post(m_scope.bind([this] {
        if (!m_lrcView)
            return;
        if (m_player.isMdone()) {
            m_lrcView->removeFromSuperview();
            m_lrcView.reset();
        } else {
            m_lrcView->setHidden(!m_player.isPlaying());
        }
    }));
}

bool VMCaptureMedia::WantsPlayerCurrentTime() const
{
    // A position not yet taken in, or a lyric view not yet in the player's
    // state (shown while playing, hidden otherwise, gone once done). The
    // player ticks on its own while the song plays or after it changed.
    if (m_player.getCurrentTime() > m_currentTime)
        return true;
    // Hidden and playing having the same value is the mismatch: either hidden during play or
    // visible while nothing plays.
    return m_lrcView && (m_player.isMdone() || m_lrcView->isHidden() == m_player.isPlaying());
}

void VMCaptureMedia::resumeCurrentTime()
{
    VLOG_INFO("resumeCurrentTime=%f", m_currentTime);
    // Cleared before the seek, which asks whether its position is yet to be
    // taken in.
    const double seekTo = m_currentTime;
    m_currentTime = 0;
    // The seek takes whole seconds, so 12.7 resumes at 12.
    m_player.setCurrentTime(int32_t(seekTo));
}

// Volume

float VMCaptureMedia::getVolumeLevel() const
{
    return platform::SystemVolume::level();
}

void VMCaptureMedia::volumeChanged(const platform::Notification& notification)
{
    const auto& info = notification.userInfo;
    // A notification without a numeric volume is ignored and the last level stays.
    if (!info.is_object())
        return;
    auto it = info.find(platform::SystemVolume::kVolumeParameter);
    if (it == info.end() || !it->is_number())
        return;
    m_volume = it->get<float>();
    makeVolume(m_volume);
}

void VMCaptureMedia::makeVolume(double volume)
{
    // Maps the level linearly to a gain for each track. Level 0 gives -10 for both, 0.5 gives -3.5
    // for music and -2 for voice, and 1 gives 3 and 6. A negative level gets fixed gains of -4.8
    // and 6, the values that levels 0.4 and 1 would produce.
    m_player.setMusicVolume(volume < 0 ? -4.8f : float(13 * volume - 10));
    m_player.setVocieVolume(volume < 0 ? 6.0f : float(16 * volume - 10));
}

float VMCaptureMedia::CoverDB2Amplitude(float dB)
{
    return CommonTools::CoverDB2Amplitude(dB);
}
