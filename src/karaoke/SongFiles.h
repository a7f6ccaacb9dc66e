// Where a song's three files (the vocal, the accompaniment and the lyric
// file) stand on this device, as the download manager keeps them: what the
// accompaniment list shows on its buttons and what the console's `sing`
// waits for. Main thread, as the download manager is.
#pragma once

#include <string>

class XXMusicObj;

namespace SongFiles {

// The address is not empty and its file is on disk, not being downloaded.
bool isLocal(const std::string& url);
// Where the download manager keeps the file of that address.
std::string localPath(const std::string& url);
// All three files of the song are on disk.
bool isDownloaded(const XXMusicObj& song);

} // namespace SongFiles
