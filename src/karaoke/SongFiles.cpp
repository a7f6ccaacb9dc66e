/*
 * Looks up a song's files by asking the download manager singleton on each call; nothing is cached
 * here.
 */
#include "karaoke/SongFiles.h"

#include "foundation/XXDownLoadManager.h"
#include "model/XXMusicObj.h"

namespace SongFiles {

bool isLocal(const std::string& url)
{
    // An empty address is answered here, before the manager is asked.
    return !url.empty() && XXDownLoadManager::instance().isLocalWithUrl(url);
}

std::string localPath(const std::string& url)
{
    return XXDownLoadManager::instance().localPathWithNetUrl(url);
}

bool isDownloaded(const XXMusicObj& song)
{
    return isLocal(song.songurl()) && isLocal(song.musicurl()) && isLocal(song.dat());
}

} // namespace SongFiles
