/*
 * Replaces the accompaniment held by the capture singleton with the given song and starts it; a
 * null song leaves the player untouched.
 */
#include "media_service/SongPlay.h"

#include "karaoke/SongFiles.h"
#include "media_service/VMCaptureMedia.h"
#include "model/VMTempData.h"
#include "model/XXMusicObj.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace SongPlay {

void playSong(const std::shared_ptr<XXMusicObj>& song)
{
    if (!song)
        return;
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    media.audio_song_stopPlay();
    // Takes the old lyric view off its superview before the load below replaces the pointer to it.
    media.audio_song_reset();
    ui::UIView* host = ui::UIApplication::sharedApplication().mainWindow();
    media.audio_song_initPlayerWithMusicFilePath(SongFiles::localPath(song->musicurl()),
                                                 SongFiles::localPath(song->dat()), host, 0, kLyricTop,
                                                 {ui::mainScreenBounds().width(), kLyricHeight});
    media.audio_song_startPlay();
    VMTempData::instance().musicObj = song;
}

} // namespace SongPlay
