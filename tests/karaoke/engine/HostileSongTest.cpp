// Song files made to exhaust the reader: each row loads (or is refused)
// within a second of CPU and 300 MB, measured in a child process. The files
// are written here byte by byte, small generators standing in for the large
// files a hostile server would send.
#include "support/CostBounds.h"
#include "karaoke/engine/CSongStage.h"
#include "support/BoundedChild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put32(Bytes& out, uint32_t v)
{
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

// The three leading bytes, the header of a format-1 file and its tracks,
// each given as its events without the end-of-track event.
Bytes songFile(const std::vector<Bytes>& tracks, uint32_t division = 480)
{
    Bytes out = {0, 0, 0, 'M', 'T', 'h', 'd'};
    put32(out, 6);
    put16(out, 1);
    put16(out, uint32_t(tracks.size()));
    put16(out, division);
    for (const Bytes& events : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put32(out, uint32_t(events.size() + 4));
        out.insert(out.end(), events.begin(), events.end());
        out.insert(out.end(), {0, 0xff, 0x2f, 0});
    }
    return out;
}

void lyric(Bytes& out, uint8_t delta, const std::string& text)
{
    out.insert(out.end(), {delta, 0xff, 0x05, uint8_t(text.size())});
    out.insert(out.end(), text.begin(), text.end());
}

void tempo(Bytes& out, uint8_t delta, uint32_t microseconds)
{
    out.insert(out.end(), {delta, 0xff, 0x51, 3, uint8_t(microseconds >> 16), uint8_t(microseconds >> 8),
                           uint8_t(microseconds)});
}

// A tempo map of `tempos` changes, one a tick, in the first track, and
// `notes` notes of one tick each in the second: every event of the second
// track lies before most of the map.
Bytes longTempoMap(int tempos, int notes)
{
    Bytes map;
    for (int i = 0; i < tempos; ++i)
        tempo(map, 1, i % 2 ? 400000 : 600000);
    Bytes melody;
    lyric(melody, 0, "<sentence>a");
    melody.insert(melody.end(), {1, 0x90, 60, 90, 1, 60, 0});
    for (int i = 1; i < notes; ++i)
        melody.insert(melody.end(), {1, 60, 90, 1, 60, 0});
    return songFile({map, melody});
}

// One track of a word, then `size` bytes of repeats of `unit`.
Bytes repeated(const Bytes& start, const Bytes& unit, size_t size)
{
    Bytes events;
    lyric(events, 0, "<sentence>a");
    events.insert(events.end(), start.begin(), start.end());
    events.reserve(size + 64);
    while (events.size() < size)
        events.insert(events.end(), unit.begin(), unit.end());
    return songFile({events});
}

// Notes at one moment, each ended by a note-on of velocity 0 under running
// status: 7 bytes a note.
Bytes manyNotes(size_t size) { return repeated({0, 0x90, 60, 90, 0, 60, 0}, {0, 60, 90, 0, 60, 0}, size); }
// Words at one moment: 6 bytes a word.
Bytes manyWords(size_t size)
{
    Bytes note = {0, 0x90, 60, 90, 1, 60, 0};
    Bytes unit;
    lyric(unit, 0, "b");
    return repeated(note, unit, size);
}
// Tempo records, alternating so each makes a record: 7 bytes each.
Bytes manyTempos(size_t size)
{
    Bytes note = {0, 0x90, 60, 90, 1, 60, 0};
    Bytes unit;
    tempo(unit, 0, 400000);
    tempo(unit, 0, 600000);
    return repeated(note, unit, size);
}
// Control changes the reader skips: 4 bytes each, nothing kept.
Bytes manyControls(size_t size)
{
    return repeated({0, 0x90, 60, 90, 1, 60, 0}, {0, 0xb0, 7, 100}, size);
}

TEST(HostileSongTest, EachFileIsReadWithinItsBounds)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    struct Row {
        const char* why;
        Bytes file;
        bool loads;
    };
    const Row rows[] = {
        // Every event of the second track looked the whole tempo map up from
        // its end: 30,000 tempo changes over 19,000 notes (440 KB) took
        // seconds, a 990 KB file over a minute.
        {"440 KB: 30,000 tempo changes under 19,000 notes", longTempoMap(30000, 19000), true},
        // Nothing capped what a file keeps: 64 MB of notes took 920 MB, and
        // took seconds to read.
        {"8 MB of notes at one moment", manyNotes(8u << 20), false},
        {"8 MB of words", manyWords(8u << 20), false},
        {"8 MB of tempo changes", manyTempos(8u << 20), false},
        // Events that keep nothing still cost a step each.
        {"8 MB of control changes", manyControls(8u << 20), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto cost = test_support::costInChild([&] {
            CSongStage stage;
            return long(stage.LoadSong(row.file.data(), int32_t(row.file.size())));
        });
        ASSERT_TRUE(cost.finished) << "killed after 8 s of CPU, or crashed";
        EXPECT_EQ(cost.result, long(row.loads));
        EXPECT_LT(cost.cpuSeconds, 1.0);
        EXPECT_LT(cost.peakGrowthMiB, 300);
        std::printf("%s: %.2f s of CPU, %ld MB\n", row.why, cost.cpuSeconds, cost.peakGrowthMiB);
    }
}

TEST(HostileSongTest, ALongTempoMapStillTimesEveryNote)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    // 2,000 tempo changes a tick apart, alternating 0.6 s and 0.4 s a
    // quarter note at 480 ticks a quarter; the notes run a tick each. The
    // time of tick t is the sum of the ticks before it at their tempo.
    const int tempos = 2000, notes = 3000;
    const Bytes file = longTempoMap(tempos, notes);
    CSongStage stage;
    ASSERT_TRUE(stage.LoadSong(file.data(), int32_t(file.size())));
    const Song& song = *stage.GetSong();
    ASSERT_EQ(song.GetNoteCount(), notes);
    auto timeOfTick = [&](uint32_t tick) {
        double seconds = 0;
        for (uint32_t t = 1; t < tick; ++t) {
            const uint32_t record = std::min<uint32_t>(t, tempos);  // the record in force at tick t
            seconds += ((record - 1) % 2 ? 0.4 : 0.6) / 480.0;
        }
        return seconds;
    };
    for (int index : {0, 1, 999, 1999, 2000, 2999}) {
        SCOPED_TRACE(index);
        const SongNote* note = song.NoteAt(index);
        ASSERT_NE(note, nullptr);
        EXPECT_NEAR(note->GetStartTime(), timeOfTick(uint32_t(2 * index + 1)), 1e-9);
        EXPECT_NEAR(note->GetEndTime(), timeOfTick(uint32_t(2 * index + 2)), 1e-9);
    }
}

} // namespace
