/*
 * Carries one song request through a chain of callbacks: start searches, found requests the files
 * of the first match, and the last file to finish calls downloaded, which plays the song. The
 * search and download callbacks are bound to m_scope, so a new start or a stop silences those
 * still pending. Each later stage asks m_wanted first and, if still wanted, reports failure or
 * success through answer.
 */
#include "ConsoleSong.h"

#include "ConsoleOutput.h"

#include "foundation/XXDownLoadManager.h"
#include "karaoke/SongFiles.h"
#include "karaoke/search/XXGeciDecoder.h"
#include "media_service/SongPlay.h"
#include "media_service/VMCaptureMedia.h"
#include "model/VMTempData.h"
#include "model/XXMusicObj.h"
#include "model/XXUserDBManager.h"

#include <array>

namespace {

std::string title(const XXMusicObj& song)
{
    // As the room screen labels the chosen song.
    return song.name.value_or("") + " - " + song.artist.value_or("");
}

} // namespace

ConsoleSong::ConsoleSong() : m_search(std::make_unique<XXGeciDecoder>()) {}

// Defined here because the header only forward-declares XXGeciDecoder, and unique_ptr needs the
// complete type to delete it.
ConsoleSong::~ConsoleSong() = default;

void ConsoleSong::start(const std::string& name, std::function<bool()> wanted, std::function<void(bool)> answered)
{
    // A new start leaves the answers of an abandoned one unheard.
    m_scope.invalidate();
    m_wanted = std::move(wanted);
    m_answered = std::move(answered);
    console::event("sing", "searching the song service for \"" + name + "\"");
    m_search->searchMusicWithName(name, 1, m_scope.bind([this, name](bool ok, const XXGeciDecoder::MusicList& list) {
        // A failed search, an empty list and a null first entry all reach found as a null song.
        found(ok, name, ok && !list.empty() ? list.front() : nullptr);
    }));
}

void ConsoleSong::found(bool ok, const std::string& name, const std::shared_ptr<XXMusicObj>& song)
{
    if (!m_wanted())
        return;
    if (!ok || !song) {
        console::event("error", "sing: no song found for \"" + name + "\"");
        return answer(false);
    }
    // All three addresses are checked before the first download begins, so an incomplete song
    // fetches nothing.
    const std::array<std::string, 3> urls = {song->songurl(), song->musicurl(), song->dat()};
    for (const auto& url : urls)
        if (url.empty()) {
            console::event("error", "sing: \"" + title(*song) + "\" lacks one of its files at the song service");
            return answer(false);
        }
    console::event("sing", "found \"" + title(*song) + "\"; downloading its vocal, accompaniment and song files");

    struct Pending {
        // Set to the full count up front: a file that completes inside the loop below would
        // otherwise bring it to zero before the others are requested.
        size_t remaining = 3;
        std::string failure;
    };
    auto pending = std::make_shared<Pending>();
    auto& manager = XXDownLoadManager::instance();
    for (const auto& url : urls) {
        auto complete = XXDownLoadManager::completeBlock(
            m_scope.bind([this, pending, song](const std::string& url, const std::string&, bool complete,
                                               const std::optional<XXDownLoadError>& error) {
                // Only the first failure is kept, and the rest are still awaited: if the second
                // file fails, the count still goes 3, 2, 1, 0 before downloaded runs once.
                if (!complete && pending->failure.empty())
                    pending->failure = url + (error && !error->message.empty() ? ": " + error->message : std::string());
                if (--pending->remaining == 0)
                    downloaded(song, pending->failure);
            }));
        // A file on disk completes at once; one downloading already is joined.
        manager.downloadWithUrl(url, nullptr, complete);
    }
}

void ConsoleSong::downloaded(const std::shared_ptr<XXMusicObj>& song, const std::string& failure)
{
    if (!m_wanted())
        return;
    // The files are checked even when no download reported a failure; the message then carries no
    // reason in brackets.
    if (!failure.empty() || !SongFiles::isDownloaded(*song)) {
        console::event("error", "sing: the download of \"" + title(*song) + "\" failed"
                                    + (failure.empty() ? std::string() : " (" + failure + ")"));
        return answer(false);
    }
    // Kept as the list keeps a downloaded song, so the list shows it too.
    if (auto* store = XXUserDBManager::instance())
        store->updateSong(*song);
    SongPlay::playSong(song);
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    // Nothing is taken back from playSong, so the player itself is asked whether the song started.
    if (!media.audio_song_isPlaying()) {
        console::event("error", "sing: \"" + title(*song) + "\" does not play");
        return answer(false);
    }
    m_song = song;
    console::event("sing", "singing \"" + title(*song) + "\" to the room");
    answer(true);
}

bool ConsoleSong::singing() const
{
    const auto& chosen = VMTempData::instance().musicObj;
    // Compares the song object, not its title: once the room has another song chosen, this is
    // false and stop leaves the player alone.
    return m_song && chosen == m_song && VMCaptureMedia::defaultCaptureMedia().audio_song_isPlaying();
}

void ConsoleSong::stop()
{
    // Must accompany the clearing of m_wanted: a late callback reaching found or downloaded would
    // call an empty function, which throws.
    m_scope.invalidate();
    m_wanted = nullptr;
    m_answered = nullptr;
    if (!singing())
        return;
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    media.audio_song_stopPlay();
    media.audio_song_reset();
    console::event("sing", "stopped \"" + title(*m_song) + "\"");
    m_song.reset();
}

void ConsoleSong::answer(bool singing)
{
    // Emptied before the call, so a request is answered at most once and a callback that calls
    // start again keeps its new m_answered.
    if (auto callback = std::exchange(m_answered, nullptr))
        callback(singing);
}
