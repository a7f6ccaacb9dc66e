// The console's karaoke: `sing SONG` as the anchor picks a song in the room's
// accompaniment list. It asks the outside song service for SONG, takes the
// first match, downloads its three files (vocal, accompaniment, song file)
// through the download manager, and plays it through the same path as a tap
// on a ready row: the capture singleton's player with its lyric view, the
// song kept as the room's chosen one. It prints a "sing" line for each step.
// Main thread only; the singing itself lives on in the capture singleton's
// player until leave stops it.
#pragma once

#include "platform/CallbackScope.h"

#include <functional>
#include <memory>
#include <string>

class XXGeciDecoder;
class XXMusicObj;

class ConsoleSong {
public:
    ConsoleSong();
    ~ConsoleSong();
    ConsoleSong(const ConsoleSong&) = delete;
    ConsoleSong& operator=(const ConsoleSong&) = delete;

    // Finds, downloads and starts the song named `name`. `wanted` is asked
    // before each step: once it is false (the command gave up, the broadcast
    // ended) nothing more happens and `answered` is not called. Otherwise
    // `answered` is called once: true when the song plays, false when a step
    // failed (its "error" line printed).
    void start(const std::string& name, std::function<bool()> wanted, std::function<void(bool singing)> answered);
    // Stops the song this console started, if it is still the one playing.
    void stop();
    // The song started last and still in the player.
    bool singing() const;

private:
    void found(bool ok, const std::string& name, const std::shared_ptr<XXMusicObj>& song);
    void downloaded(const std::shared_ptr<XXMusicObj>& song, const std::string& failure);
    void answer(bool singing);

    std::unique_ptr<XXGeciDecoder> m_search;
    std::function<bool()> m_wanted;
    std::function<void(bool)> m_answered;
    std::shared_ptr<XXMusicObj> m_song;  // the song started last
    // Last: the search and download answers of this start only.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
