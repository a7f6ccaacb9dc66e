/*
 * Shows one song as a table row whose single button downloads it, then plays, pauses or resumes
 * it. makeData binds a song and registers the row's handlers for its downloads; progress and
 * completion then lead to updateDownLoadButton, which works out the icon and ring from the files
 * on disk and the two stored fractions. Player time notifications take a second path through
 * onCurrentTimeChanged to updateMusicProgress, which uses the same ring for playback. Because rows
 * are reused, the handlers belong to the row rather than to a song and look at the current song
 * when they run.
 */
#include "karaoke_screens/XXAPMCell.h"

#include "karaoke/SongFiles.h"
#include "karaoke_screens/CircularProgressView.h"
#include "media_service/SongPlay.h"
#include "media_service/VMCaptureMedia.h"
#include "model/XXUserDBManager.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIImage.h"

namespace {

constexpr const char* kDownImage = "music_down";
constexpr const char* kPlayImage = "music_play";
constexpr const char* kPauseImage = "music_pause";

void storeSong(const XXMusicObj& song)
{
    // Without an open store the song is simply not saved.
    if (auto* store = XXUserDBManager::instance())
        store->updateSong(song);
}

} // namespace

XXAPMCell::XXAPMCell(std::string reuseIdentifier) : UITableViewCell(std::move(reuseIdentifier))
{
    _nameLabel = ui::make<ui::UILabel>();
    _nameLabel->setFont(platform::Font::systemFont(13));
    _nameLabel->setTextColor(ui::rgb(44, 47, 49));
    _nameLabel->setBackgroundColor(ui::clearColor());
    _nameLabel->setText("歌曲名");
    contentView().addSubview(_nameLabel);

    _singerLabel = ui::make<ui::UILabel>();
    _singerLabel->setFont(platform::Font::systemFont(13));
    _singerLabel->setTextColor(ui::rgb(101, 106, 114));
    _singerLabel->setBackgroundColor(ui::clearColor());
    _singerLabel->setText("歌手");
    contentView().addSubview(_singerLabel);

    _lineView = ui::make<ui::UIView>();
    _lineView->setBackgroundColor(ui::rgb(209, 209, 209));
    contentView().addSubview(_lineView);

    // The observer holds a bare pointer to the row and is registered under it, so the destructor
    // must remove it by that same pointer.
    platform::NotificationCenter::defaultCenter().addObserver(
        VMCaptureMedia::kUpdatePlayerCurrentTime, this,
        [this](const platform::Notification& notification) { onCurrentTimeChanged(notification); });
}

XXAPMCell::~XXAPMCell()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::MainLoop::main().cancelPrevious(this);
}

void XXAPMCell::layoutSubviews()
{
    UITableViewCell::layoutSubviews();
    const ui::Rect content = contentView().bounds();
    _nameLabel->setFrame(ui::Rect(kLabelLeft, kTitleTop, kTitleWidth, kLabelHeight));
    _singerLabel->setFrame(
        ui::Rect(kLabelLeft, kTitleTop + kLabelHeight + kLabelGap, kSingerWidth, kLabelHeight));
    _lineView->setFrame(ui::Rect(0, content.height() - 0.5, content.width(), 0.5));
    // The button area does not exist until updateDownLoadButton first runs. It keeps its own size
    // and is centred vertically: 32 high in a 60-high row sits at 14.
    if (_rightView) {
        const ui::Size size = _rightView->frame().size;
        _rightView->setFrame(ui::Rect(content.width() - kButtonRightInset - size.width,
                                      (content.height() - size.height) / 2, size.width, size.height));
    }
}

bool XXAPMCell::isInPlayer() const
{
    if (!_data || _data->musicurl().empty())
        return false;
    const auto& playing = VMCaptureMedia::defaultCaptureMedia().audio_song_url();
    // The player is compared by local path, not by the song's remote address, so the address is
    // mapped to its file first.
    return playing && *playing == SongFiles::localPath(_data->musicurl());
}

void XXAPMCell::makeHandlers()
{
    // The handlers are built once per row and reused for later songs. This is possible because
    // they read the current song when called instead of capturing one.
    if (_progressBlock1)
        return;
    // Bound: the manager keeps the handlers for as long as the address has them.
    auto progress = [this](bool vocal) {
        return XXDownLoadManager::progressBlock(m_scope.bind([this, vocal](float value, const std::string& url) {
            if (!_data)
                return;
            // A reused row hears the downloads of the song it held before.
            if (url != (vocal ? _data->songurl() : _data->musicurl()))
                return;
            (vocal ? _progress1 : _progress2) = value;
            updateDownLoadButton();
        }));
    };
    auto complete = [this] {
        return XXDownLoadManager::completeBlock(
            m_scope.bind([this](const std::string&, const std::string&, bool, const std::optional<XXDownLoadError>&) {
                storeWhenComplete();
                updateDownLoadButton();
            }));
    };
    // The flag picks both the address to match and the fraction to update: true for songurl, false
    // for musicurl. The third completion handler serves the dat file, which reports no progress.
    _progressBlock1 = progress(true);
    _progressBlock2 = progress(false);
    _completeBock1 = complete();
    _completeBock2 = complete();
    _completeBock3 = complete();
}

void XXAPMCell::storeWhenComplete()
{
    // Runs after each file's completion, whatever its outcome, and relies on the disk check rather
    // than on the reported result. While that check fails, only the button is refreshed.
    if (_data && SongFiles::isDownloaded(*_data))
        storeSong(*_data);
}

void XXAPMCell::makeData(std::shared_ptr<XXMusicObj> data)
{
    auto& manager = XXDownLoadManager::instance();
    // The old song's registrations are found by its addresses, so they must go before the new song
    // replaces it.
    if (_data) {
        manager.removeComplete(_data->songurl());
        manager.removeComplete(_data->musicurl());
        manager.removeProgress(_data->songurl());
        manager.removeProgress(_data->musicurl());
    }
    _data = std::move(data);
    _nameLabel->setText(_data && _data->name ? *_data->name : std::string());
    _singerLabel->setText(_data && _data->artist ? *_data->artist : std::string());
    // Cleared before the refresh, so a reused row does not show the previous song's share; files
    // already on disk set their fraction back to 1 there.
    _progress1 = _progress2 = 0;
    updateDownLoadButton();
    // A null song still gets blank labels and a refreshed button, but has no addresses to
    // register.
    if (!_data)
        return;
    makeHandlers();
    // A download started earlier keeps moving this row; a file on disk
    // completes at once.
    manager.addProgressCallBack(_progressBlock1, _data->songurl());
    manager.addProgressCallBack(_progressBlock2, _data->musicurl());
    manager.addCompleteCallBack(_completeBock1, _data->songurl());
    manager.addCompleteCallBack(_completeBock2, _data->musicurl());
}

void XXAPMCell::setRing(bool visible, double progress)
{
    // The ring is created together with the button in updateDownLoadButton, so that has to have
    // run first. A hidden ring keeps its last fraction.
    _progressView->setHidden(!visible);
    if (visible)
        _progressView->setProgress(progress);
}

void XXAPMCell::updateDownLoadButton()
{
    // Built on first use because the size comes from the icon, with 32 by 32 when the image is
    // missing. The forced layout at the end of this block lets layoutSubviews put the new view in
    // place at once.
    if (!_rightView) {
        auto image = ui::UIImage::imageNamed(kDownImage);
        const ui::Size size = image ? image->size() : ui::Size{32, 32};
        _rightView = ui::make<ui::UIView>(ui::Rect(0, 0, size.width, size.height));
        _rightView->setBackgroundColor(ui::clearColor());
        contentView().addSubview(_rightView);
        _rightButton = ui::make<ui::UIButton>(ui::Rect(0, 0, size.width, size.height));
        _rightButton->setImage(image, ui::ControlStateNormal);
        _rightButton->addTarget(this, [this](ui::UIControl&) { doDownLoad(); }, ui::ControlEventTouchUpInside);
        _rightView->addSubview(_rightButton);
        _progressView = ui::make<CircularProgressView>(ui::Rect(0, 0, size.width, size.height));
        // The ring lies on top of the button and would otherwise take the taps meant for it.
        _progressView->setUserInteractionEnabled(false);
        _progressView->setTintColor(ui::rgb(223, 153, 18));
        _progressView->setLineWidth(2);
        _progressView->setBorderWidth(0);
        _rightView->addSubview(_progressView);
        setNeedsLayout();
        layoutIfNeeded();
    }
    const char* image = kDownImage;
    // A file on disk counts as fully loaded even if no progress was ever reported. The play icon
    // needs all three files; with dat absent the download icon stays.
    if (_data && SongFiles::isLocal(_data->songurl())) {
        _progress1 = 1;
        if (SongFiles::isLocal(_data->musicurl())) {
            _progress2 = 1;
            image = SongFiles::isLocal(_data->dat()) ? kPlayImage : kDownImage;
        }
    }
    _rightButton->setImage(ui::UIImage::imageNamed(image), ui::ControlStateNormal);
    // The ring shows only between the two ends, each file counting for half: 1 and 0.4 give 0.7,
    // while 0 and 0 or 1 and 1 hide it. The dat file has no share in it.
    const bool settled = (_progress1 == 1 && _progress2 == 1) || (_progress1 == 0 && _progress2 == 0);
    setRing(!settled, _progress1 * 0.5 + _progress2 * 0.5);
    _musicProgress = isInPlayer() ? VMCaptureMedia::defaultCaptureMedia().audio_song_current_progress() : 0;
    // Comes last because, for a song with all its files, playback decides the ring and icon and
    // replaces what was set above.
    updateMusicProgress();
}

void XXAPMCell::updateMusicProgress()
{
    // Leaving at the first absent file keeps the download icon and ring as updateDownLoadButton
    // set them.
    if (!_data || !_rightButton || !SongFiles::isLocal(_data->songurl()))
        return;
    _progress1 = 1;
    if (!SongFiles::isLocal(_data->musicurl()))
        return;
    _progress2 = 1;
    if (!SongFiles::isLocal(_data->dat()))
        return;
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    if (isInPlayer()) {
        setRing(true, _musicProgress);
        _rightButton->setImage(ui::UIImage::imageNamed(media.audio_song_isPlaying() ? kPauseImage : kPlayImage),
                               ui::ControlStateNormal);
    } else {
        setRing(false, 0);
        _rightButton->setImage(ui::UIImage::imageNamed(kPlayImage), ui::ControlStateNormal);
    }
}

void XXAPMCell::onCurrentTimeChanged(const platform::Notification& notification)
{
    // Each row hears the notification, so one whose song is not in the player falls back to 0.
    _musicProgress = 0;
    if (isInPlayer()) {
        const auto& info = notification.userInfo;
        // The checks run in this order because reading an absent key or converting a non-number is
        // not allowed. The value is used directly as the ring's fraction, which the ring holds to
        // 0 ... 1.
        if (info.is_object() && info.contains("CURRENT_TIME") && info["CURRENT_TIME"].is_number())
            _musicProgress = info["CURRENT_TIME"].get<double>();
    }
    auto weak = weakAs<XXAPMCell>();
    // The posted work holds only a weak reference, so it does nothing once the row is gone. It
    // reads the stored fraction when it runs, so several queued updates all draw the latest one.
    platform::MainLoop::main().post(m_scope.bind([weak] {
        auto view = weak.lock();
        if (auto* self = view.get())
            self->updateMusicProgress();
    }));
}

void XXAPMCell::doDownLoad()
{
    if (!_data)
        return;
    auto& manager = XXDownLoadManager::instance();
    // The same tap means play or download, decided by the files at this moment rather than by the
    // icon shown.
    if (SongFiles::isDownloaded(*_data)) {
        VLOG_INFO("clickToPlay");
        storeSong(*_data);
        auto& media = VMCaptureMedia::defaultCaptureMedia();
        // Pausing and resuming apply only to the song already in the player and not reported done;
        // otherwise playSong starts it.
        if (isInPlayer() && !media.audio_song_isMdone()) {
            if (media.audio_song_isPlaying())
                media.audio_song_pausePlay();
            else
                media.audio_song_resumePlay();
            return;
        }
        SongPlay::playSong(_data);
        updateDownLoadButton();
        return;
    }
    // Returns at once if makeData has already built the handlers.
    makeHandlers();
    manager.downloadWithUrl(_data->songurl(), _progressBlock1, _completeBock1);
    manager.downloadWithUrl(_data->musicurl(), _progressBlock2, _completeBock2);
    // No progress handler is passed, since the ring is computed from the other two files alone.
    manager.downloadWithUrl(_data->dat(), nullptr, _completeBock3);
    // The song is saved as soon as its downloads are requested, and again by storeWhenComplete
    // once the files are there.
    storeSong(*_data);
    updateDownLoadButton();
}
