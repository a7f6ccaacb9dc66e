// Playing a downloaded song in the capture singleton's karaoke player, as a
// tap on the accompaniment list and the console's `sing` do. Main thread.
// Not for a song whose files are still missing: see SongFiles::isDownloaded.
#pragma once

#include <memory>

class XXMusicObj;

namespace SongPlay {

// The lyric view's place over the room: (0, 150), screen width x 200.
constexpr double kLyricTop = 150;
constexpr double kLyricHeight = 200;

// Loads the song into the player (in place of whatever it held), its lyric
// view over the room, starts it and makes it the chosen song.
void playSong(const std::shared_ptr<XXMusicObj>& song);

} // namespace SongPlay
