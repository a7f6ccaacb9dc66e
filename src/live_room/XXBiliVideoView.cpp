/*
 * Opens one pull URL in a media player, watches it and reopens it when it fails. setPullUrl()
 * creates the player, whose notifications come through observePlayer() to the handlers; a failure
 * goes to reconnectLater(), whose delayed call enters play() and so setPullUrl() again with the
 * kept URL. checkFPS() runs on a timer beside this and restarts a player whose frame rate stays
 * too low or too high. stop() ends all of it but keeps the URL, while forceStop() forgets it,
 * after which play() does nothing until a new one is set.
 */
#include "live_room/XXBiliVideoView.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIVisualEffectView.h"
#include "platform/ui/WebImage.h"

#include <algorithm>
#include <cstdio>

using platform::MediaPlayer;
using platform::MediaPlayerOptions;

namespace {

constexpr const char* kPlaceholderImage = "maoboli.jpg";
constexpr int kLoadingFrames = 12;
constexpr double kLoadingSeconds = 0.6;
constexpr int kLoadingRepeats = 300;
constexpr double kLoadingLift = 40;
constexpr double kNarrowerThanScreen = 20;
// kLowTicks and kHighTicks count these ticks, so a change of the period also changes how long a
// bad rate is borne: 50 low ticks make 5 s, 10 high ones 1 s.
constexpr std::chrono::milliseconds kWatchdogTick{100};
constexpr const char* kRetryKey = "reconnect";
// The reconnecting line: under the loading animation, across the screen.
constexpr double kReconnectingBelowCentre = 10;
constexpr double kReconnectingHeight = 20;
constexpr double kReconnectingFontSize = 14;

std::string loadingFrameName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "loading_%d_03", index);
    return name;
}

bool applicationActive()
{
    return ui::UIApplication::sharedApplication().applicationState() == ui::ApplicationState::Active;
}

} // namespace

std::shared_ptr<VMUserItem> XXBiliVideoView::roomAnchor()
{
    const auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    const auto room = user ? user->currentRoomItem() : nullptr;
    if (!room)
        return nullptr;
    // The lock covers only the reading of the pointer. The returned shared pointer keeps the
    // anchor alive afterwards, but his fields are then read without the lock.
    std::scoped_lock hold(room->userListLock);
    return room->anchorUserItem;
}

XXBiliVideoView::XXBiliVideoView(ui::Rect frame) : ui::UIView(frame) {}

XXBiliVideoView::~XXBiliVideoView()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // With the tokens gone, the releasePlayer() inside stop() has no observer left to remove a
    // second time.
    _observers.clear();
    if (_moImageView)
        _moImageView->removeFromSuperview();
    if (_moView)
        _moView->removeFromSuperview();
    stop();
    platform::MainLoop::main().cancelTimers(this);
    platform::MainLoop::main().cancelPrevious(this);
}

MediaPlayerOptions XXBiliVideoView::playerOptions()
{
    using Category = MediaPlayerOptions::Category;
    MediaPlayerOptions options = MediaPlayerOptions::defaultOptions();
    options.setRendersOnOwnQueue(true);
    options.setOptionIntValue(Category::Player, "videotoolbox", 1);
    options.setOptionIntValue(Category::Format, "analyzeduration", 1000000);
    options.setOptionIntValue(Category::Format, "probsize", 1);
    options.setOptionIntValue(Category::Player, "packet-buffering", 0);
    options.setOptionValue(Category::Format, "http-tcp-hook", "velmora-tcp-hook");
    options.setOptionIntValue(Category::Player, "video-pictq-size", 1);
    options.setOptionIntValue(Category::Codec, "skip_frame", 0);
    options.setOptionIntValue(Category::Codec, "skip_loop_filter", 0);
    options.setOptionIntValue(Category::Player, "start-on-prepared", 1);
    options.setOptionIntValue(Category::Player, "max-fps", 20);
    return options;
}

void XXBiliVideoView::setPullUrl(const std::optional<std::string>& url)
{
    if (!url)
        return;
    _url = url;
    // Only a player still held calls for stop(). The reopening paths come here without one, and a
    // stop() would clear _reconnecting and set the doubled pause back to its start.
    if (_playController)
        stop();
    _playController = MediaPlayer::create(*_url, playerOptions());
    if (!_playController)
        return; // refused (logged by the player): the placeholder stays
    const auto picture = _playController->view();
    picture->setFrame(ui::mainScreenBounds());
    _playController->prepareToPlay();
    addSubview(picture);
    sendSubviewToBack(picture.get());
    // The placeholder goes behind the picture just sent to the back, which leaves, from the
    // bottom: placeholder, picture, then the loading animation and the reconnecting line.
    if (_moView)
        sendSubviewToBack(_moView.get());
    observePlayer();
    _fpsLowNumber = 0;
    _fpsHignNumber = 0;
    // releasePlayer() leaves the timer running after a failure, so it is added only when absent; a
    // second one would count the ticks twice as fast.
    if (_timer == 0)
        _timer = platform::MainLoop::main().addTimer(kWatchdogTick, m_scope.bind([this] { checkFPS(); }), true, this);
    // Collects bits for this player: 1 for sound, 2 for picture, 3 once both have started.
    _isRendered = 0;
}

void XXBiliVideoView::observePlayer()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    MediaPlayer* const player = _playController.get();
    auto add = [&](const char* name, std::function<void(const platform::Notification&)> handler) {
        _observers.push_back(center.addObserver(name, this, [this, player, handler](const platform::Notification& n) {
            const auto* sender = std::any_cast<MediaPlayer*>(&n.object);
            // The notice must come from the player these observers were made for, and that player
            // must still be the current one; a late notice of a replaced player is dropped.
            if (sender && *sender == player && player == _playController.get())
                handler(n);
        }));
    };
    add(MediaPlayer::kLoadStateDidChange, [this](const platform::Notification&) { onLoadStateChanged(); });
    add(MediaPlayer::kPlaybackDidFinish, [this](const platform::Notification& n) {
        static const char* const reasons[] = {"ended", "error", "user exited"};
        const int reason = n.userInfo.is_object() ? n.userInfo.value("reason", 1) : 1;
        VLOG_INFO("playback finished: %s", reason >= 0 && reason <= 2 ? reasons[reason] : "unknown");
        onPlaybackFinished(reason);
    });
    add(MediaPlayer::kIsPreparedToPlayDidChange, [this](const platform::Notification&) {
        if (_playController)
            _playController->play();
    });
    add(MediaPlayer::kPlaybackStateDidChange, [this](const platform::Notification&) { onPlaybackStateChanged(); });
    add(MediaPlayer::kFirstVideoFrameRendered, [this](const platform::Notification&) { onFirstFrame(2); });
    add(MediaPlayer::kFirstAudioFrameRendered, [this](const platform::Notification&) { onFirstFrame(1); });
    add(MediaPlayer::kVideoDecoderOpen, [](const platform::Notification&) {});
    // Not bound in the scope: a stop must hold whatever session the notice
    // comes in, and it may come on another thread.
    auto self = weakAs<XXBiliVideoView>();
    // The view is held weakly, since a posted stop may run after it is gone. The token joins the
    // player's own in _observers, so it is dropped and registered anew with each player.
    _observers.push_back(center.addObserver("FORCE_STOP", this, [self](const platform::Notification&) {
        auto stopView = [self] {
            if (const auto view = self.lock())
                view->stop();
        };
        if (platform::isMainThread())
            stopView();
        else
            platform::MainLoop::main().post(platform::sessionFree(stopView));
    }));
}

void XXBiliVideoView::onLoadStateChanged()
{
    // The state is a set of bits and the first match wins, so playthrough starts play even when
    // another bit is set. A stall is only logged; if the rate stays low, checkFPS() restarts the
    // player.
    const unsigned state = _playController->loadState();
    if (state & platform::MediaLoadStatePlaythroughOK)
        _playController->play();
    else if (state & platform::MediaLoadStateStalled)
        VLOG_INFO("player load state: stalled");
    else if (state & platform::MediaLoadStatePlayable)
        VLOG_INFO("player load state: playable");
}

void XXBiliVideoView::onPlaybackStateChanged()
{
    switch (_playController->playbackState()) {
    case platform::MediaPlaybackState::Playing:
        // Only the animation goes here; the reconnecting line stays until onFirstFrame() or
        // stop().
        hideLiveLoading1();
        break;
    case platform::MediaPlaybackState::Paused:
        // A pause in the background gives the player up entirely. The URL is kept, so a later
        // play() opens the stream anew.
        if (ui::UIApplication::sharedApplication().applicationState() == ui::ApplicationState::Background)
            stop();
        break;
    default:
        VLOG_INFO("player playback state: %d", int(_playController->playbackState()));
        break;
    }
}

void XXBiliVideoView::onFirstFrame(int32_t mark)
{
    _isRendered |= mark;
    hideLiveLoading1();
    // Sound or picture alone is enough. The pause returns to its start here and not on opening, so
    // a stream that opens but fails before a frame still waits longer each time.
    if (_reconnecting) {
        VLOG_INFO("player: the stream is back");
        _reconnecting = false;
        _retryDelay = kFirstRetry;
        hideReconnecting();
    }
}

void XXBiliVideoView::onPlaybackFinished(int reason)
{
    // A user's exit ends the stream for good: nothing to watch or reopen.
    if (reason == int(platform::MediaFinishReason::UserExited))
        return stop();
    reconnectLater();
}

void XXBiliVideoView::reconnectLater()
{
    if (!_url)
        return;
    beginReconnecting();
    // The failed player goes now; a stop() from the screen meanwhile cancels the retry.
    releasePlayer();
    auto& loop = platform::MainLoop::main();
    // At most one reopening waits at a time, however often a failure is reported.
    loop.cancelPrevious(this, kRetryKey);
    // Taken before the doubling, so failures in a row wait 250, 500, 1000 and then 2000 ms each
    // time.
    const auto delay = _retryDelay;
    _retryDelay = std::min(_retryDelay * 2, kRetryCap);
    VLOG_INFO("player: opening the stream again in %lld ms", static_cast<long long>(delay.count()));
    loop.postDelayed(
        delay,
        m_scope.bind([this] {
            // In the background the screen's play on becoming active opens it.
            if (_reconnecting && !_playController && applicationActive()) {
                // The player is checked because setPullUrl() does not cancel the waiting call when
                // it finds no player: a URL set meanwhile may already have opened one.
                ++_reopens;
                play();
            }
        }),
        this, kRetryKey);
}

void XXBiliVideoView::beginReconnecting()
{
    _reconnecting = true;
    showReconnecting();
}

void XXBiliVideoView::showReconnecting()
{
    // This may put a fresh animation on top, which is why an existing line is then brought to the
    // front again.
    zovuLiveLoading1();
    if (UIView* line = viewWithTag(kReconnectingTag)) {
        bringSubviewToFront(line);
        return;
    }
    const double top = bounds().height() / 2 + kReconnectingBelowCentre;
    auto line = ui::make<ui::UILabel>(ui::Rect(0, top, bounds().width(), kReconnectingHeight));
    line->setTag(kReconnectingTag);
    line->setUserInteractionEnabled(false);
    line->setText(platform::Bundle::main().localizedString("TIP_LIVE_STREAM_RECONNECTING", "网络不给力，正在重新连接…"));
    line->setFont(platform::Font::systemFont(kReconnectingFontSize));
    line->setTextColor(ui::whiteColor());
    line->setTextAlignment(platform::TextAlignment::Center);
    addSubview(line);
}

void XXBiliVideoView::hideReconnecting()
{
    if (UIView* line = viewWithTag(kReconnectingTag))
        line->removeFromSuperview();
}

void XXBiliVideoView::checkFPS()
{
    const int fps = _playController ? int(_playController->fpsInOutput()) : 0;
    const int fpsMeta = _playController ? int(_playController->fpsAtMetadata()) : 0;
    VLOG_DEBUG("fps=%d,,,,,,fpsMeta=%d", fps, fpsMeta);
    // While the application is not active the counts stand still; they are not cleared here and go
    // on from the same values afterwards.
    if (!applicationActive())
        return;
    // A player is counted from its open: one that never draws (a server that
    // trickles, or answers without a stream) is a stalled picture too.
    if (!_playController)
        return;
    // Only ticks in a row count: after 49 low ticks a single reading of 12 clears both counters.
    if (fps <= kLowFps) {
        ++_fpsLowNumber;
        _fpsHignNumber = 0;
    } else if (fps <= kHighFps) {
        _fpsLowNumber = 0;
        _fpsHignNumber = 0;
    } else {
        _fpsLowNumber = 0;
        ++_fpsHignNumber;
    }
    if (_fpsLowNumber < kLowTicks && _fpsHignNumber < kHighTicks)
        return;
    VLOG_INFO("player restarts: %d low, %d high ticks", _fpsLowNumber, _fpsHignNumber);
    // Cancelled before the restart is posted, so no further tick can post a second one. The zero
    // lets setPullUrl() add a new timer.
    platform::MainLoop::main().cancel(_timer);
    _timer = 0;
    platform::MainLoop::main().post(m_scope.bind([this] {
        // Stopped as the screen stops it, then opened at once as a failed
        // stream is opened again.
        stop();
        // Must follow stop(), which clears the flag. play() then finds no player and opens the URL
        // at once, without the pause and without counting in _reopens.
        beginReconnecting();
        play();
    }));
}

void XXBiliVideoView::play()
{
    if (!_playController)
        setPullUrl(_url);
    if (_playController)
        _playController->play();
}

void XXBiliVideoView::pause()
{
    if (_playController)
        _playController->pause();
}

// Ends playing, watching and a waiting reopening, and puts the pause back to its shortest. The URL
// stays for the next play().
void XXBiliVideoView::stop()
{
    releasePlayer();
    if (_timer != 0) {
        platform::MainLoop::main().cancel(_timer);
        _timer = 0;
    }
    platform::MainLoop::main().cancelPrevious(this, kRetryKey);
    _reconnecting = false;
    _retryDelay = kFirstRetry;
    hideReconnecting();
}

void XXBiliVideoView::releasePlayer()
{
    // The member is emptied before shutdown(), so a notice sent while the player closes fails the
    // check in observePlayer() and starts no reconnection.
    const std::shared_ptr<MediaPlayer> player = std::move(_playController);
    _playController.reset();
    if (player) {
        const auto picture = player->view();
        for (const auto& sub : std::vector(picture->subviews()))
            sub->removeFromSuperview();
        picture->removeFromSuperview();
        player->shutdown();
    }
    // Done even without a player. The timer is left to the caller; checkFPS() counts nothing while
    // there is no player.
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto token : _observers)
        center.removeObserver(token);
    _observers.clear();
}

void XXBiliVideoView::forceStop()
{
    _url.reset();
    stop();
}

void XXBiliVideoView::setMicInfoItem(std::shared_ptr<VMMicInfoItem> item)
{
    _micInfoItem = std::move(item);
    setHidden(false);
    // The placeholder is built on the first call and again after removeMao(); otherwise it is
    // reused and only made opaque.
    if (_moView) {
        _moView->setAlpha(1.0);
    } else {
        _moView = ui::make<ui::UIView>(bounds());
        _moImageView = ui::make<ui::UIImageView>(bounds());
        _moImageView->setImage(ui::UIImage::imageNamed(kPlaceholderImage));
        _moImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
        _moImageView->setClipsToBounds(true);
        _moView->addSubview(_moImageView);
        addSubview(_moView);
        _moView->addSubview(ui::make<ui::UIVisualEffectView>(ui::BlurEffectStyle::Light, _moView->bounds()));
    }
    const auto anchor = roomAnchor();
    makeMaoWithUser(anchor);
    if (anchor && anchor->ID != 0)
        zovuLiveLoading1();
}

void XXBiliVideoView::makeMaoWithUser(const std::shared_ptr<VMUserItem>& user)
{
    if (!_moImageView)
        return;
    ui::UIImagePtr image;
    // The avatar is used only when both the ID and phoneNum() are set; in other cases the bundled
    // picture stands in.
    const bool hasAvatar = user && user->ID != 0 && user->phoneNum() != 0;
    if (hasAvatar)
        image = WebImage::imageFromDiskCache(user->bigHeadUrl());
    else
        image = ui::UIImage::imageNamed(kPlaceholderImage);
    if (image) {
        _moImageView->setImage(image);
        _moView->setAlpha(1.0);
        return;
    }
    if (!hasAvatar)
        return;
    // The avatar is not on disk, so the present image stays until the download arrives. The weak
    // pointer lets the reply pass without effect once removeMao() has dropped the view.
    std::weak_ptr<ui::UIImageView> target = _moImageView;
    WebImage::downloadImage(user->bigHeadUrl(), [target](ui::UIImagePtr downloaded) {
        if (const auto view = target.lock(); view && downloaded)
            view->setImage(downloaded);
    });
}

void XXBiliVideoView::zovuLiveLoading1()
{
    // One animation at a time, and none in a view more than 20 points narrower than the screen: on
    // a screen 375 wide the view needs at least 355.
    if (viewWithTag(kLoadingTag) || bounds().width() < ui::mainScreenBounds().width() - kNarrowerThanScreen)
        return;
    auto container = ui::make<ui::UIView>(ui::Rect(0, 0, bounds().width(), bounds().height()));
    container->setUserInteractionEnabled(false);
    container->setTag(kLoadingTag);
    const ui::UIImagePtr first = ui::UIImage::imageNamed(loadingFrameName(1));
    const ui::Size size = first ? ui::Size{first->size().width / 2, first->size().height / 2} : ui::Size{};
    // Centred, then lifted by 40: a spinner 50 high in a container 800 high starts at 335.
    auto spinner = ui::make<ui::UIImageView>(ui::Rect((container->bounds().width() - size.width) / 2,
                                                      (container->bounds().height() - size.height) / 2 - kLoadingLift,
                                                      size.width, size.height));
    std::vector<ui::UIImagePtr> frames;
    for (int i = 1; i <= kLoadingFrames; ++i)
        if (auto frame = ui::UIImage::imageNamed(loadingFrameName(i)))
            frames.push_back(std::move(frame));
    spinner->setAnimationImages(std::move(frames));
    spinner->setAnimationDuration(kLoadingSeconds);
    // 300 rounds of 0.6 s end the motion after three minutes if nothing hides it before.
    spinner->setAnimationRepeatCount(kLoadingRepeats);
    spinner->startAnimating();
    spinner->setTag(kLoadingImageTag);
    container->addSubview(spinner);
    addSubview(container);
}

void XXBiliVideoView::hideLiveLoading1()
{
    UIView* container = viewWithTag(kLoadingTag);
    if (!container)
        return;
    if (auto* spinner = dynamic_cast<ui::UIImageView*>(container->viewWithTag(kLoadingImageTag)))
        spinner->stopAnimating();
    container->removeFromSuperview();
}

// After this makeMaoWithUser() does nothing until setMicInfoItem() builds a new placeholder.
void XXBiliVideoView::removeMao()
{
    if (!_moView)
        return;
    hideLiveLoading1();
    _moView->removeFromSuperview();
    _moView.reset();
    _moImageView.reset();
}
