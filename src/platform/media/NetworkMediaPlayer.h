// The real network media player: libavformat reads the RTMP stream (only the
// protocols "rtmp,rtmps,tcp,tls" may open, and an interrupt callback ends a
// read that waits on a silent server once the player shuts down, and fails an
// open or a read that gets nothing for a few seconds), the
// player's video decoder node and libswscale make the pictures, FFmpeg's AAC
// decoder feeds the audio sink. One reading thread per prepared player;
// driven from the main thread, notifications posted on the main loop.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/MediaPlayerView.h"
#include "platform/media/PlayerMessageQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class PlayerAudioSink;

class NetworkMediaPlayer : public MediaPlayer, public std::enable_shared_from_this<NetworkMediaPlayer> {
public:
    NetworkMediaPlayer(std::string url, MediaPlayerOptions options);
    ~NetworkMediaPlayer() override;

    std::shared_ptr<ui::UIView> view() override { return m_view; }
    void prepareToPlay() override;
    void play() override;
    void pause() override;
    void shutdown() override;

    unsigned loadState() const override { return m_loadState.load(); }
    MediaPlaybackState playbackState() const override { return m_playbackState.load(); }
    double fpsInOutput() const override;
    double fpsAtMetadata() const override { return m_metadataFps.load(); }
    double secondsOfSoundPlayed() const override { return m_soundSeconds.load(); }

    // The read thread's messages (the decoder node reports there).
    PlayerMessageQueue& messages() { return m_messages; }

private:
    class Reader;

    void run();
    // A read that failed or found the stream's end stops the playback and
    // says why (the read thread).
    void finishAtRead(const std::string& shown, int read, bool nothingCame);
    void setPlaybackState(MediaPlaybackState state);
    void setLoadState(unsigned state);
    // Posts on the main loop while the player still exists and is not shut down.
    void notify(const char* name, nlohmann::json userInfo = nullptr);
    void countOutputPicture();
    bool waitWhilePaused();

    const std::string m_url;
    const MediaPlayerOptions m_options;
    std::shared_ptr<MediaPlayerView> m_view;
    BoundCall<void()> m_redraw; // the view's, for the reading thread
    std::weak_ptr<NetworkMediaPlayer> m_self; // set before the reading thread starts
    std::shared_ptr<PlayerPictureSlot> m_slot;
    PlayerMessageQueue m_messages;

    std::thread m_thread;
    std::atomic<bool> m_abort{false};
    std::atomic<unsigned> m_loadState{MediaLoadStateUnknown};
    std::atomic<MediaPlaybackState> m_playbackState{MediaPlaybackState::Stopped};
    std::mutex m_stateLock; // orders a shutdown's Stopped after any state the thread sets
    std::atomic<double> m_metadataFps{0};
    std::atomic<double> m_soundSeconds{0};

    std::mutex m_pauseLock;
    std::condition_variable m_pauseWake;
    bool m_paused = true;

    mutable std::mutex m_statsLock;
    mutable std::deque<std::chrono::steady_clock::time_point> m_outputTimes;

    std::mutex m_sinkLock;
    PlayerAudioSink* m_sink = nullptr; // the reader's, while it plays sound
    // The reading thread's notices end with the player; a picture stream
    // serves whoever is logged in, so a log-out drops none.
    CallbackScope m_scope{CallbackScope::outlivesSessions};
};

} // namespace platform
