// What a viewer sees of the anchor: the room's pull stream played by the
// network media player over a blurred placeholder of the anchor's avatar,
// with a loading animation until the picture starts, and a frame-rate
// watchdog that restarts the player when the picture stalls or never comes
// (5 s at 5 fps or less, from the player's open) or runs away (1 s above
// 50 fps). A stream that fails or ends is
// opened again for as long as the view keeps its URL, after a pause that
// grows to a few seconds, with the loading animation and a line saying it
// reconnects until sound or a picture comes back. Made by the room screen for
// a viewer; the anchor's own broadcast has none. Main thread only; the
// player's notifications arrive there.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/NotificationCenter.h"
#include "platform/MainLoop.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/VideoDecoderWatchDelegate.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMMicInfoItem;
class VMUserItem;

class XXBiliVideoView : public ui::UIView, public platform::VideoDecoderWatchDelegate {
public:
    static constexpr int64_t kLoadingTag = 200212;
    static constexpr int64_t kLoadingImageTag = 12312;
    // Watchdog: ticks of 0.1 s; restart after this many low or high ticks.
    static constexpr int32_t kLowFps = 5;
    static constexpr int32_t kHighFps = 50;
    static constexpr int32_t kLowTicks = 50;
    static constexpr int32_t kHighTicks = 10;
    // The pause before a failed stream is opened again: short at first (a
    // publisher that started again a moment ago), doubled each failure up to
    // a cap that brings back a stream within a few seconds of its server's
    // return, while a gone server costs a refused connection every 2 s.
    static constexpr std::chrono::milliseconds kFirstRetry{250};
    static constexpr std::chrono::milliseconds kRetryCap{2000};
    static constexpr int64_t kReconnectingTag = 200213;

    explicit XXBiliVideoView(ui::Rect frame);
    ~XXBiliVideoView() override;
    std::string className() const override { return "XXBiliVideoView"; }

    void setMicInfoItem(std::shared_ptr<VMMicInfoItem> item);
    const std::shared_ptr<VMMicInfoItem>& micInfoItem() const { return _micInfoItem; }
    // Nothing for an absent URL.
    void setPullUrl(const std::optional<std::string>& url);
    void play();
    void pause();
    void stop();
    void forceStop();
    void removeMao();
    void makeMaoWithUser(const std::shared_ptr<VMUserItem>& user);
    void zovuLiveLoading1();
    void hideLiveLoading1();
    void willOpenUrl(const std::string&) {}
    void doForceStop() override {}
    // The watchdog's tick (the timer calls it every 0.1 s).
    void checkFPS();

    // The anchor of the logged-in user's current room (nothing without one).
    static std::shared_ptr<VMUserItem> roomAnchor();

    // What tests and the room read back.
    const std::shared_ptr<platform::MediaPlayer>& playController() const { return _playController; }
    const std::optional<std::string>& url() const { return _url; }
    bool watchdogRunning() const { return _timer != 0; }
    int32_t fpsLowNumber() const { return _fpsLowNumber; }
    int32_t fpsHignNumber() const { return _fpsHignNumber; }
    int32_t isRendered() const { return _isRendered; }
    // Between a failure of the stream and the first sound or picture of a
    // player opened after it.
    bool isReconnecting() const { return _reconnecting; }
    // How many times the stream was opened again after a failure.
    int32_t reopens() const { return _reopens; }

private:
    void observePlayer();
    void onLoadStateChanged();
    void onPlaybackStateChanged();
    void onFirstFrame(int32_t mark);
    void onPlaybackFinished(int reason);
    // Takes the player out, its picture off the view, shut down, unobserved.
    void releasePlayer();
    // Stops the failed player and opens the URL again after the current pause.
    void reconnectLater();
    // A stream being brought back: the line shows until its first frame.
    void beginReconnecting();
    void showReconnecting();
    void hideReconnecting();
    static platform::MediaPlayerOptions playerOptions();

    std::shared_ptr<platform::MediaPlayer> _playController;
    std::shared_ptr<ui::UIView> _moView;
    std::shared_ptr<ui::UIImageView> _moImageView;
    std::optional<std::string> _url;
    platform::MainLoop::Handle _timer = 0;
    int32_t _fpsLowNumber = 0;
    int32_t _fpsHignNumber = 0;
    int32_t _isRendered = 0;
    bool _reconnecting = false;
    int32_t _reopens = 0;
    std::chrono::milliseconds _retryDelay = kFirstRetry;
    std::shared_ptr<VMMicInfoItem> _micInfoItem;
    std::vector<platform::NotificationCenter::Token> _observers;

    // Last: the stop, the reopening and the restart it put on the main loop run only while it lives.
    platform::CallbackScope m_scope;
};
