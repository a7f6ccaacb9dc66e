// A network media player driven by a script instead of a stream: tests (and
// a sandbox without a stream) set its frame rates and states and make it
// post the player's notifications, and read back what its owner asked of it.
// install() makes MediaPlayer::create() hand out fakes and keeps each one
// made. Main thread only.
#pragma once

#include "platform/media/MediaPlayer.h"
#include "platform/media/MediaPlayerView.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class FakeMediaPlayer : public MediaPlayer {
public:
    FakeMediaPlayer(std::string url, MediaPlayerOptions options);

    // Every fake made since the last install(), oldest first.
    static std::vector<std::shared_ptr<FakeMediaPlayer>>& made();
    // MediaPlayer::create() makes fakes from now on (and forgets the old ones).
    static void install();
    // The real player again.
    static void uninstall();

    const std::string& url() const { return m_url; }
    const MediaPlayerOptions& options() const { return m_options; }
    int prepareCalls() const { return m_prepareCalls; }
    int playCalls() const { return m_playCalls; }
    int pauseCalls() const { return m_pauseCalls; }
    bool isShutDown() const { return m_shutDown; }

    // Script.
    void setFps(double output, double metadata = 15);
    // Sets the state and posts the notification (synchronously, on the main
    // thread), as the real player does on the main loop.
    void setLoadState(unsigned state);
    void setPlaybackState(MediaPlaybackState state);
    void finish(MediaFinishReason reason);
    void renderFirstVideoFrame();
    void renderFirstAudioFrame();
    void postPrepared();
    // A picture as the real player's thread hands it over.
    void deliverPicture(ui::UIImagePtr picture);

    std::shared_ptr<ui::UIView> view() override { return m_view; }
    void prepareToPlay() override { ++m_prepareCalls; }
    void play() override;
    void pause() override;
    void shutdown() override { m_shutDown = true; }
    unsigned loadState() const override { return m_loadState; }
    MediaPlaybackState playbackState() const override { return m_playbackState; }
    double fpsInOutput() const override { return m_outputFps; }
    double fpsAtMetadata() const override { return m_metadataFps; }

private:
    void post(const char* name, nlohmann::json userInfo = nullptr);

    std::string m_url;
    MediaPlayerOptions m_options;
    std::shared_ptr<MediaPlayerView> m_view;
    int m_prepareCalls = 0;
    int m_playCalls = 0;
    int m_pauseCalls = 0;
    bool m_shutDown = false;
    unsigned m_loadState = MediaLoadStateUnknown;
    MediaPlaybackState m_playbackState = MediaPlaybackState::Stopped;
    double m_outputFps = 0;
    double m_metadataFps = 0;
};

} // namespace platform
