// A network media player as the viewers' stream view uses it: made from a URL
// and options by category, it gives a view with the newest picture, prepares,
// plays, pauses and shuts down, reports its load and playback states and its
// output and metadata frame rates, and posts its notifications (below) on the
// main loop with itself as object. Made, driven and shut down on the main
// thread; the real player decodes on threads of its own.
//
// Only RTMP and RTMPS addresses play: create() answers nothing for any other
// URL (files and HTTP included). Not a recorder or a publisher: the anchor's
// push goes through the live session.
#pragma once

#include "platform/media/MediaPlayerOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ui {
class UIView;
}

namespace platform {

enum MediaLoadState : unsigned { MediaLoadStateUnknown = 0, MediaLoadStatePlayable = 1 << 0,
                                 MediaLoadStatePlaythroughOK = 1 << 1, MediaLoadStateStalled = 1 << 2 };

enum class MediaPlaybackState { Stopped, Playing, Paused, Interrupted, SeekingForward, SeekingBackward };

// The "reason" of the playback-finished notification's userInfo.
enum class MediaFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };

class MediaPlayer {
public:
    // Notification names; the object is the player (a MediaPlayer*).
    static constexpr const char* kLoadStateDidChange = "MediaPlayerLoadStateDidChangeNotification";
    static constexpr const char* kPlaybackDidFinish = "MediaPlayerPlaybackDidFinishNotification";
    static constexpr const char* kIsPreparedToPlayDidChange = "MediaPlayerIsPreparedToPlayDidChangeNotification";
    static constexpr const char* kPlaybackStateDidChange = "MediaPlayerPlaybackStateDidChangeNotification";
    static constexpr const char* kFirstVideoFrameRendered = "MediaPlayerFirstVideoFrameRenderedNotification";
    static constexpr const char* kFirstAudioFrameRendered = "MediaPlayerFirstAudioFrameRenderedNotification";
    static constexpr const char* kVideoDecoderOpen = "MediaPlayerVideoDecoderOpenNotification";

    using Factory = std::function<std::shared_ptr<MediaPlayer>(const std::string& url, const MediaPlayerOptions&)>;

    virtual ~MediaPlayer() = default;

    // A player for an RTMP or RTMPS URL from the installed factory (the real
    // player unless a test installed another); nothing, with a log line, for
    // any other URL.
    static std::shared_ptr<MediaPlayer> create(const std::string& url, const MediaPlayerOptions& options);
    // Installs a factory; an empty one puts the real player back.
    static void setFactory(Factory factory);
    static bool isPlayableURL(std::string_view url);
    // The URL as logs may show it: the stream key (the last path segment and
    // any query) masked.
    static std::string maskedURL(std::string_view url);

    virtual std::shared_ptr<ui::UIView> view() = 0;
    virtual void prepareToPlay() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Ends playback: no notification follows, and no sound or picture. Called
    // off the main thread, the player's threads are gone when it returns; on
    // it, they end by themselves a moment later (the main thread never waits
    // for them) and the player is held until they have.
    virtual void shutdown() = 0;

    virtual unsigned loadState() const = 0;
    virtual MediaPlaybackState playbackState() const = 0;
    // Pictures that left the decoder in the last second.
    virtual double fpsInOutput() const = 0;
    // The stream's own frame rate, 0 while unknown.
    virtual double fpsAtMetadata() const = 0;
    // How much sound it has handed to its audio device since it was made, in
    // seconds of the stream (what a live room dropped as late is not in it).
    virtual double secondsOfSoundPlayed() const { return 0; }
};

} // namespace platform
