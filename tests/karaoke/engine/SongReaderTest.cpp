// The ".mdm" reader on files csvmidi makes from CSV tables: tempo map, note
// pairing, lyric markup, and the files it must refuse.
#include "SongFiles.h"

#include "karaoke/engine/CMidiSongReader.h"
#include "karaoke/engine/CSongStage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RecordingLogger : SongLogger {
    void log(int32_t level, const char* text) override { lines.push_back(std::to_string(level) + " " + text); }
    std::vector<std::string> lines;
};

const char* kHead = "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n";

std::string track(const std::string& events, const std::string& end = "1, 4000, End_track\n")
{
    return std::string(kHead) + events + end + "0, 0, End_of_file\n";
}

class SongReaderTest : public testing::Test {
protected:
    // Loads the CSV table's song into the stage; false when it is refused.
    bool load(const std::string& csv)
    {
        m_image = songfiles::fromCsv(csv);
        EXPECT_FALSE(m_image.empty()) << "csvmidi refused:\n" << csv;
        return m_stage.LoadSong(m_image.data(), int32_t(m_image.size()));
    }
    Song& song() { return *m_stage.GetSong(); }
    SongCursor cursor() { return SongCursor(m_stage.GetSong()); }

    RecordingLogger m_logger;
    CSongStage m_stage;
    std::vector<uint8_t> m_image;
    void SetUp() override { m_stage.SetLogger(&m_logger); }
};

TEST_F(SongReaderTest, TempoChangePartWayMovesLaterTicks)
{
    // 500000 us a quarter until tick 960 (1.0 s), then 250000: tick 1440 is
    // 1.0 + 480 x 0.25 / 480 = 1.25 s and tick 1920 is 1.5 s. The repeated
    // 500000 at tick 480 makes no record.
    ASSERT_TRUE(load(track("1, 0, Lyric_t, \"<sentence @type=1>a\"\n"
                           "1, 0, Note_on_c, 0, 60, 90\n"
                           "1, 480, Tempo, 500000\n"
                           "1, 960, Note_off_c, 0, 60, 0\n"
                           "1, 960, Tempo, 250000\n"
                           "1, 1440, Lyric_t, \"b\"\n"
                           "1, 1440, Note_on_c, 0, 62, 90\n"
                           "1, 1920, Note_off_c, 0, 62, 0\n")));
    EXPECT_EQ(song().GetTempoCount(), 2);
    EXPECT_DOUBLE_EQ(song().GetDivision(), 480.0);
    const SongTempo* second = song().GetFirstTempo()->m_next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_tick, 960u);
    EXPECT_DOUBLE_EQ(second->m_time, 1.0);
    EXPECT_DOUBLE_EQ(song().NoteAt(0)->m_endTime, 1.0);
    EXPECT_DOUBLE_EQ(song().NoteAt(1)->m_startTime, 1.25);
    EXPECT_DOUBLE_EQ(song().NoteAt(1)->m_endTime, 1.5);
    EXPECT_FLOAT_EQ(song().GetLength(), 1.5f);
}

TEST_F(SongReaderTest, EventsBeforeTheFirstTempoAreAtZero)
{
    ASSERT_TRUE(load("0, 0, Header, 1, 1, 480\n1, 0, Start_track\n"
                     "1, 0, Lyric_t, \"<sentence>a\"\n1, 0, Note_on_c, 0, 60, 90\n"
                     "1, 480, Note_off_c, 0, 60, 0\n1, 480, Tempo, 500000\n"
                     "1, 960, Lyric_t, \"b\"\n1, 960, Note_on_c, 0, 61, 90\n1, 1440, Note_off_c, 0, 61, 0\n"
                     "1, 1500, End_track\n0, 0, End_of_file\n"));
    EXPECT_DOUBLE_EQ(song().NoteAt(0)->m_endTime, 0.0);
    // The first record's time is 0 whatever its tick.
    EXPECT_DOUBLE_EQ(song().NoteAt(1)->m_startTime, 0.5);
}

TEST_F(SongReaderTest, NotePairing)
{
    // Velocity 0 closes like a note-off; a note-on over an open note closes it
    // at the new start with a warning and keeps it out of the ranges; a
    // note-off of another key is a warning and leaves the open note running.
    ASSERT_TRUE(load(track("1, 0, Lyric_t, \"<sentence>a\"\n"
                           "1, 0, Note_on_c, 0, 40, 90\n"
                           "1, 480, Note_on_c, 0, 62, 90\n"
                           "1, 720, Note_off_c, 0, 70, 0\n"
                           "1, 960, Note_on_c, 0, 62, 0\n"
                           "1, 1200, Note_on_c, 0, 64, 90\n"
                           "1, 1440, Note_off_c, 0, 64, 64\n")));
    ASSERT_EQ(song().GetNoteCount(), 3);
    EXPECT_EQ(song().NoteAt(0)->m_key, 40);
    EXPECT_DOUBLE_EQ(song().NoteAt(0)->m_endTime, 0.5);
    EXPECT_DOUBLE_EQ(song().NoteAt(1)->m_endTime, 1.0);
    EXPECT_EQ(m_logger.lines, (std::vector<std::string>{"3 note without noteff: 0.500",
                                                         "3 noteoff without noteon: 0.750"}));
    // Key 40 (0.5 s long) was closed by a note-on: not in the ranges.
    EXPECT_EQ(song().GetMinKey(), 62);
    EXPECT_EQ(song().GetMaxKey(), 64);
    EXPECT_FLOAT_EQ(song().GetLongestNote(), 0.5f);
    EXPECT_FLOAT_EQ(song().GetShortestNote(), 0.25f);
}

TEST_F(SongReaderTest, LyricMarkupMakesWordsAndSentenceTypes)
{
    ASSERT_TRUE(load(track("1, 0, Note_on_c, 0, 60, 90\n"
                           "1, 0, Lyric_t, \"<sentence @type=1 @camera=2>one\"\n"
                           "1, 100, Lyric_t, \" \"\n"
                           "1, 100, Lyric_t, \"\\012\"\n"
                           "1, 100, Lyric_t, \"two~\"\n"
                           "1, 200, Lyric_t, \"<sentence @intermission=1>three\"\n"
                           "1, 300, Lyric_t, \"<sentence>four\"\n"
                           "1, 400, Lyric_t, \"<sentence @type=1>\"\n"
                           "1, 480, Note_off_c, 0, 60, 0\n")));
    SongCursor reader = cursor();
    ASSERT_EQ(song().GetSentenceCount(), 4);
    // Blank and line-break lyrics are no words.
    ASSERT_EQ(song().GetLyricCount(), 5);
    // Markup with no word after it leaves its last piece as the word.
    const char* texts[] = {"one", "two-", "three", "four", "<sentence @type=1"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(song().LyricAt(i)->m_text, texts[i]);
    EXPECT_EQ(song().SentenceAt(0)->m_type, 1);
    EXPECT_EQ(song().SentenceAt(1)->m_type, 3);
    EXPECT_EQ(song().SentenceAt(2)->m_type, -1);
    EXPECT_EQ(song().SentenceAt(1)->m_intermission, 1);
    // A typed sentence's last word comes with the next sentence; an untyped
    // one's is its first at once.
    EXPECT_EQ(song().SentenceAt(0)->m_lastLyric, song().LyricAt(1));
    EXPECT_EQ(song().SentenceAt(2)->m_lastLyric, song().LyricAt(3));
    // End-of-track closes the last sentence on the song's last word.
    EXPECT_EQ(song().SentenceAt(3)->m_lastLyric, song().LyricAt(4));
    int32_t first = 0;
    int32_t last = 0;
    EXPECT_TRUE(reader.GetSentence(0, nullptr, nullptr, nullptr, nullptr, &first, &last));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
}

TEST_F(SongReaderTest, RapFlagsRunFromRapThroughSlashRap)
{
    ASSERT_TRUE(load(track("1, 0, Note_on_c, 0, 60, 90\n"
                           "1, 0, Lyric_t, \"<sentence>a\"\n"
                           "1, 10, Lyric_t, \"<sentence rap>b\"\n"
                           "1, 20, Lyric_t, \"<sentence>c\"\n"
                           "1, 30, Lyric_t, \"<sentence /rap>d\"\n"
                           "1, 40, Lyric_t, \"<sentence>e\"\n"
                           "1, 50, Lyric_t, \"<sentence /rap>f\"\n"
                           "1, 60, Lyric_t, \"<sentence>g\"\n"
                           "1, 480, Note_off_c, 0, 60, 0\n")));
    const uint8_t expected[] = {0, 1, 1, 1, 0, 1, 0};
    SongCursor reader = cursor();
    for (int32_t i = 0; i < 7; ++i) {
        uint8_t rap = 9;
        ASSERT_TRUE(reader.GetSentence(i, &rap, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(rap, expected[i]) << "sentence " << i;
    }
}

TEST_F(SongReaderTest, AnUnclosedRapSectionDoesNotMarkTheNextSong)
{
    ASSERT_TRUE(load(track("1, 0, Note_on_c, 0, 60, 90\n1, 0, Lyric_t, \"<sentence rap>a\"\n"
                           "1, 480, Note_off_c, 0, 60, 0\n")));
    ASSERT_TRUE(load(track("1, 0, Note_on_c, 0, 60, 90\n1, 0, Lyric_t, \"<sentence>a\"\n"
                           "1, 480, Note_off_c, 0, 60, 0\n")));
    EXPECT_EQ(song().SentenceAt(0)->m_rap, 0);
}

TEST_F(SongReaderTest, WordsTakeTheNotesThatStartBeforeTheNextWord)
{
    // Word a takes notes 1 and 2; word b starts before note 3 and ends
    // where c starts, with note 3, so it takes none; c takes note 3 and ends
    // with the song.
    ASSERT_TRUE(load(track("1, 0, Lyric_t, \"<sentence>a\"\n"
                           "1, 0, Note_on_c, 0, 60, 90\n1, 240, Note_off_c, 0, 60, 0\n"
                           "1, 240, Note_on_c, 0, 61, 90\n1, 480, Note_off_c, 0, 61, 0\n"
                           "1, 600, Lyric_t, \"b\"\n"
                           "1, 700, Lyric_t, \"c\"\n"
                           "1, 700, Note_on_c, 0, 62, 90\n1, 960, Note_off_c, 0, 62, 0\n")));
    const SongLyric& a = *song().LyricAt(0);
    const SongLyric& b = *song().LyricAt(1);
    const SongLyric& c = *song().LyricAt(2);
    EXPECT_EQ(a.m_noteCount, 2);
    EXPECT_EQ(a.m_lastNote->m_number, 2);
    EXPECT_DOUBLE_EQ(a.m_endTime, 0.5);
    EXPECT_EQ(b.m_noteCount, 0);
    // A word without notes has an empty note range.
    EXPECT_GT(SongCursor::FirstNoteNumber(b), SongCursor::LastNoteNumber(b));
    EXPECT_EQ(c.m_noteCount, 1);
    EXPECT_EQ(c.m_firstNote->m_number, 3);
    EXPECT_DOUBLE_EQ(c.m_endTime, 1.0);
}

TEST_F(SongReaderTest, LongLyricsAreCut)
{
    const std::string word(300, 'w');
    ASSERT_TRUE(load(track("1, 0, Note_on_c, 0, 60, 90\n1, 0, Lyric_t, \"<sentence " + std::string(500, 'x') +
                           ">y\"\n1, 10, Lyric_t, \"" + word + "\"\n1, 480, Note_off_c, 0, 60, 0\n")));
    // The text is cut at 415 bytes, before its ">": the whole is the word,
    // cut at 127 bytes, and it still opens a sentence.
    EXPECT_EQ(song().LyricAt(0)->m_text, "<sentence " + std::string(117, 'x'));
    EXPECT_EQ(song().GetSentenceCount(), 1);
    EXPECT_EQ(song().LyricAt(1)->m_text, std::string(127, 'w'));
}

TEST_F(SongReaderTest, TwoHundredFiftySixTracksLoad)
{
    std::string csv = "0, 0, Header, 1, 256, 480\n";
    csv += "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Lyric_t, \"<sentence>a\"\n"
           "1, 0, Note_on_c, 0, 60, 90\n1, 480, Note_off_c, 0, 60, 0\n1, 480, End_track\n";
    for (int t = 2; t <= 256; ++t)
        csv += std::to_string(t) + ", 0, Start_track\n" + std::to_string(t) + ", 0, End_track\n";
    csv += "0, 0, End_of_file\n";
    EXPECT_TRUE(load(csv));
}

// Whole-file refusals: every row is a file that must not load, read under
// AddressSanitizer so that a read past the image shows too.
TEST_F(SongReaderTest, RefusedFiles)
{
    const std::string good = track("1, 0, Lyric_t, \"<sentence>a\"\n"
                                   "1, 0, Note_on_c, 0, 60, 90\n"
                                   "1, 0, Control_c, 0, 7, 100\n"
                                   "1, 480, Note_off_c, 0, 60, 0\n");
    const std::vector<uint8_t> base = songfiles::fromCsv(good);
    ASSERT_FALSE(base.empty());
    {
        CSongStage stage;
        ASSERT_TRUE(stage.LoadSong(base.data(), int32_t(base.size()))) << "the unpatched file must load";
    }
    // Offsets behind the three leading bytes: format 11, tracks 13, division
    // 15, "MTrk" 17, its length 21, events from 25.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> image = base;
        std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(at));
        return image;
    };
    auto replaced = [&](std::vector<uint8_t> from, std::vector<uint8_t> to) {
        std::vector<uint8_t> image = base;
        EXPECT_TRUE(songfiles::patch(image, from, to, 25));
        return image;
    };
    std::string tracks257 = "0, 0, Header, 1, 257, 480\n";
    for (int t = 1; t <= 257; ++t)
        tracks257 += std::to_string(t) + ", 0, Start_track\n" + std::to_string(t) + ", 0, End_track\n";
    tracks257 += "0, 0, End_of_file\n";
    std::vector<uint8_t> shortChunk = base;
    shortChunk[24] += 1;  // one byte more than the file holds
    std::vector<uint8_t> noEnd = base;
    noEnd.resize(noEnd.size() - 3);  // the end-of-track event cut off
    noEnd[24] -= 3;

    struct Row {
        const char* why;
        std::vector<uint8_t> image;
    };
    const Row rows[] = {
        {"format 0", songfiles::fromCsv("0, 0, Header, 0, 1, 480\n" + good.substr(good.find('\n') + 1))},
        {"no tracks", patched(13, {0, 0})},
        {"257 tracks", songfiles::fromCsv(tracks257)},
        {"division 0", patched(15, {0, 0})},
        {"no MThd", patched(3, {'M', 'T', 'h', 'x'})},
        {"no MTrk", patched(17, {'M', 'T', 'r', 'x'})},
        {"note on the second channel", replaced({0x90, 60}, {0x91, 60})},
        {"status 0xF1", replaced({0xB0, 7, 100}, {0xF1, 7, 100})},
        {"meta type 0x7F", songfiles::fromCsv(track("1, 0, Sequencer_specific, 2, 1, 2\n"
                                                    "1, 0, Lyric_t, \"<sentence>a\"\n"
                                                    "1, 0, Note_on_c, 0, 60, 90\n1, 480, Note_off_c, 0, 60, 0\n"))},
        {"data byte with no running status", patched(26, {0x51})},
        {"chunk past the end of the file", shortChunk},
        {"events past the chunk without end-of-track", noEnd},
        {"no notes", songfiles::fromCsv(track("1, 0, Lyric_t, \"<sentence>a\"\n"))},
        {"no words", songfiles::fromCsv(track("1, 0, Note_on_c, 0, 60, 90\n1, 480, Note_off_c, 0, 60, 0\n"))},
        {"notes out of time order", songfiles::fromCsv(
                                        "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Lyric_t, \"a\"\n"
                                        "1, 480, Note_on_c, 0, 60, 90\n1, 960, Note_off_c, 0, 60, 0\n"
                                        "1, 960, End_track\n2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 90\n"
                                        "2, 240, Note_off_c, 0, 60, 0\n2, 240, End_track\n0, 0, End_of_file\n")},
        {"too short for a header", std::vector<uint8_t>(base.begin(), base.begin() + 16)},
    };
    for (const Row& row : rows) {
        ASSERT_FALSE(row.image.empty()) << row.why;
        CSongStage stage;
        EXPECT_FALSE(stage.LoadSong(row.image.data(), int32_t(row.image.size()))) << row.why;
    }
}

} // namespace
