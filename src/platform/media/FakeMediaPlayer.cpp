/*
 * Keeps the scripted values in plain fields, which the player's getters read back, and posts
 * notifications straight from the script calls. The factory set by install() also puts each player
 * in the made() list, so a test can reach the one its subject created.
 */
#include "platform/media/FakeMediaPlayer.h"

#include "platform/NotificationCenter.h"

namespace platform {

FakeMediaPlayer::FakeMediaPlayer(std::string url, MediaPlayerOptions options)
    : m_url(std::move(url)), m_options(std::move(options)), m_view(ui::make<MediaPlayerView>())
{
}

std::vector<std::shared_ptr<FakeMediaPlayer>>& FakeMediaPlayer::made()
{
    static std::vector<std::shared_ptr<FakeMediaPlayer>> players;
    return players;
}

void FakeMediaPlayer::install()
{
    made().clear();
    MediaPlayer::setFactory([](const std::string& url, const MediaPlayerOptions& options) {
        auto player = std::make_shared<FakeMediaPlayer>(url, options);
        made().push_back(player);
        return player;
    });
}

void FakeMediaPlayer::uninstall()
{
    MediaPlayer::setFactory({});
    // Drops only the list's references; a player still held elsewhere lives on.
    made().clear();
}

void FakeMediaPlayer::setFps(double output, double metadata)
{
    m_outputFps = output;
    m_metadataFps = metadata;
}

void FakeMediaPlayer::post(const char* name, nlohmann::json userInfo)
{
    // The sender is the MediaPlayer base pointer, the same address that a holder of the player
    // through that type has.
    NotificationCenter::defaultCenter().post(name, static_cast<MediaPlayer*>(this), std::move(userInfo));
}

void FakeMediaPlayer::setLoadState(unsigned state)
{
    // Stored before posting, so an observer that asks for loadState() during the notification sees
    // the new value.
    m_loadState = state;
    post(kLoadStateDidChange);
}

void FakeMediaPlayer::setPlaybackState(MediaPlaybackState state)
{
    m_playbackState = state;
    post(kPlaybackStateDidChange);
}

void FakeMediaPlayer::finish(MediaFinishReason reason)
{
    // Leaves the playback state alone; a script that wants it changed calls setPlaybackState() as
    // well.
    post(kPlaybackDidFinish, {{"reason", int(reason)}});
}

void FakeMediaPlayer::renderFirstVideoFrame() { post(kFirstVideoFrameRendered); }
void FakeMediaPlayer::renderFirstAudioFrame() { post(kFirstAudioFrameRendered); }
void FakeMediaPlayer::postPrepared() { post(kIsPreparedToPlayDidChange); }

void FakeMediaPlayer::deliverPicture(ui::UIImagePtr picture)
{
    m_view->deliver(std::move(picture));
}

void FakeMediaPlayer::play()
{
    ++m_playCalls;
    // Changes the state without a notification; the script posts one through setPlaybackState().
    m_playbackState = MediaPlaybackState::Playing;
}

void FakeMediaPlayer::pause()
{
    ++m_pauseCalls;
    m_playbackState = MediaPlaybackState::Paused;
}

} // namespace platform
