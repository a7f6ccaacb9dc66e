// The singing score: tolerance, score arithmetic, key-shift detection and
// octave folding, driven step by step on songs csvmidi makes.
#include "SongFiles.h"

#include "karaoke/engine/CSongStage.h"
#include "karaoke/engine/MODI_AudioLogic.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One sentence of one note of `key` from 0 to `seconds` s (480 ticks, 0.5 s a
// quarter).
std::string oneNoteSong(int key, double seconds)
{
    const int ticks = int(seconds * 960);
    return "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
           "1, 0, Lyric_t, \"<sentence @type=1>la\"\n1, 0, Note_on_c, 0, " +
           std::to_string(key) + ", 90\n1, " + std::to_string(ticks) + ", Note_off_c, 0, " + std::to_string(key) +
           ", 0\n1, " + std::to_string(ticks) + ", End_track\n0, 0, End_of_file\n";
}

class ScoreTest : public testing::Test {
protected:
    void load(const std::string& csv)
    {
        m_image = songfiles::fromCsv(csv);
        ASSERT_TRUE(m_stage.LoadSong(m_image.data(), int32_t(m_image.size())));
        m_logic.Attach(m_stage.GetSong(), nullptr);
    }
    // One tick at the time with the pitch; the displayed pitch.
    int32_t tick(float time, float pitch)
    {
        m_logic.SetPitch(pitch);
        while (!m_logic.CatchUp(time)) {
        }
        while (!m_logic.Step(time)) {
        }
        int32_t shown = -1;
        m_record = m_logic.Result(&shown);
        return shown;
    }

    std::vector<uint8_t> m_image;
    CSongStage m_stage;
    MODI_AudioLogic m_logic;
    MODI_AudioLogic::ScoreRecord m_record;
};

TEST_F(ScoreTest, ToleranceWidensBelowMiddleC)
{
    struct Row {
        int32_t key;
        float tolerance;
    };
    const Row rows[] = {{72, 2.0f}, {60, 2.0f}, {59, 2.0395f}, {48, 3.0f}, {40, 3.9426f}, {39, 4.0f}, {20, 4.0f}};
    for (const Row& row : rows)
        EXPECT_NEAR(m_logic.Tolerance(row.key), row.tolerance, 0.001) << "key " << row.key;
    // Asked again, the cached key answers alike.
    EXPECT_NEAR(m_logic.Tolerance(20), 4.0f, 0.001);
}

TEST(ScoreArithmetic, FinalScoreBendsAt7500)
{
    struct Row {
        int32_t total;
        float score;
    };
    const Row rows[] = {{0, 0.0f}, {5000, 54.07f}, {7499, 81.75f}, {7500, 81.76f}, {10000, 100.0f}};
    for (const Row& row : rows)
        EXPECT_NEAR(MODI_AudioLogic::FinalScore(row.total), row.score, 0.006) << row.total;
}

TEST(ScoreArithmetic, GradeAndCombo)
{
    struct Row {
        int32_t match;
        int32_t grade;
        int32_t comboAfter3;
    };
    const Row rows[] = {
        {100, 1, 4}, {71, 1, 4}, {65, 2, 4},  // good sentences extend the combo
        {40, 3, 3},                           // a middling one keeps it
        {20, 4, 0}, {10, 5, 0}, {0, 5, 0},    // poor ones reset it
        {-1, 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MODI_AudioLogic::Grade(row.match), row.grade) << row.match;
        EXPECT_EQ(MODI_AudioLogic::NextCombo(3, MODI_AudioLogic::Grade(row.match)), row.comboAfter3) << row.match;
    }
}

TEST(ScoreArithmetic, PointsShrinkNearTheTop)
{
    // A 10 s sentence of a 100 s song at 100 %: 1000 points.
    struct Row {
        int32_t combo;
        int32_t total;
        int32_t points;
        const char* why;
    };
    const Row rows[] = {
        {0, 0, 1000, "no combo"},
        {0, 9600, 400, "0.4 of the points above 9500"},
        {0, 9001, 500, ""},
        {0, 7600, 800, ""},
        {0, 7001, 900, ""},
        {5, 0, 1100, "combo 5: x 1.1, at most 1.1 x base"},
        {2, 0, 1040, "combo 2: x 1.04"},
        {2, 7100, 936, "combo above 7000: then x 0.9"},
        {2, 7501, 800, "combo past 7499: the shrink table instead"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MODI_AudioLogic::Points(100, 10, 100, row.combo, row.total), row.points) << row.why;
    // A sentence shorter than a second counts as one.
    EXPECT_EQ(MODI_AudioLogic::Points(100, 0, 4, 0, 0), 2500);
}

TEST_F(ScoreTest, ShortSentenceCountsOneSecond)
{
    load(oneNoteSong(60, 0.4));
    EXPECT_EQ(m_logic.GetSongSeconds(), 1);
}

TEST_F(ScoreTest, ConstantlyThreeSemitonesHighGetsKeyShiftThree)
{
    load(oneNoteSong(60, 30.0));
    for (int i = 1; i <= 140; ++i)
        tick(0.1f * float(i), 63.0f);
    EXPECT_EQ(m_logic.GetKeyShift(), 0);
    tick(14.1f, 63.0f);
    EXPECT_EQ(m_logic.GetKeyShift(), 3);
    // From then on the voice is compared three semitones lower: on the key.
    EXPECT_EQ(tick(14.2f, 63.0f), 60);
}

// A voice wavers about its key; the shift found is the one it wavers about,
// a tritone (offsets either side of +-6) like any other, and from then on the
// voice is shown on the song's key.
TEST(ScoreKeyShift, AWaveringVoiceGetsTheShiftItWaversAbout)
{
    struct Row {
        float low, high;  // sung in turn on a key-60 note
        int32_t shift;    // the shift found, up to its sign for a tritone
        const char* why;
    };
    const Row rows[] = {
        {62.8f, 63.2f, 3, "three semitones high"},
        {54.8f, 55.2f, -5, "five low"},
        {65.8f, 66.2f, 6, "a tritone high: both sides of the octave's middle"},
        {53.8f, 54.2f, 6, "a tritone low"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto image = songfiles::fromCsv(oneNoteSong(60, 30.0));
        CSongStage stage;
        ASSERT_TRUE(stage.LoadSong(image.data(), int32_t(image.size())));
        MODI_AudioLogic logic;
        logic.Attach(stage.GetSong(), nullptr);
        const auto tick = [&logic](float time, float pitch) {
            logic.SetPitch(pitch);
            while (!logic.CatchUp(time)) {
            }
            while (!logic.Step(time)) {
            }
            int32_t shown = -1;
            logic.Result(&shown);
            return shown;
        };
        for (int i = 1; i <= 141; ++i)
            tick(0.1f * float(i), i % 2 ? row.low : row.high);
        EXPECT_EQ(std::abs(logic.GetKeyShift()), std::abs(row.shift));
        if (row.shift != 6) {
            EXPECT_EQ(logic.GetKeyShift(), row.shift);
        }
        EXPECT_EQ(tick(14.2f, row.high), 60);
    }
}

TEST_F(ScoreTest, SwitchedOffDetectorNeverShifts)
{
    load(oneNoteSong(60, 30.0));
    m_logic.SetShiftThreshold(-1.0f);
    for (int i = 1; i <= 150; ++i)
        tick(0.1f * float(i), 63.0f);
    EXPECT_EQ(m_logic.GetKeyShift(), 0);
}

TEST_F(ScoreTest, VoiceAnOctaveAboveTheKeyIsFoldedAndMatched)
{
    load(oneNoteSong(69, 3.0));
    // 440 Hz on key 69: pitch 12 x log2(440 / 440) + 81 = 81.
    EXPECT_EQ(tick(0.2f, 81.0f), 69);
    EXPECT_EQ(m_logic.GetOctaveCount(-1), 1);
    const PitchNodeSet& nodes = m_logic.GetNodes();
    ASSERT_EQ(nodes.GetVoiceCount(), 1);
    EXPECT_EQ(nodes.VoiceAt(0)->GetKind(), MODI_Pitch::KIND_VOICE_ON);
    EXPECT_EQ(nodes.VoiceAt(0)->GetLinkedName(), nodes.MelodyAt(0)->GetName());
}

TEST_F(ScoreTest, SentenceSungOnPitchScoresFullMatch)
{
    load(oneNoteSong(69, 2.0));
    for (int i = 1; i <= 19; ++i) {
        tick(0.1f * float(i), 81.0f);
        EXPECT_EQ(m_record.sentence, -1) << i;
    }
    tick(2.1f, 0.0f);
    ASSERT_EQ(m_record.sentence, 0);
    // The voice's end trails the ticks by a third of a tick until the voice
    // stops: a little short of the whole note.
    EXPECT_GE(m_record.match, 90);
    EXPECT_EQ(m_record.grade, 1);
    EXPECT_EQ(m_record.points, 100 * m_record.match);
    EXPECT_FLOAT_EQ(m_record.finalScore, MODI_AudioLogic::FinalScore(m_record.points));
    // The last sentence is scored once.
    tick(2.2f, 0.0f);
    EXPECT_EQ(m_record.sentence, -1);
}

TEST_F(ScoreTest, SilenceScoresNothingAndShowsNoPitch)
{
    load(oneNoteSong(69, 2.0));
    for (int i = 1; i <= 19; ++i)
        EXPECT_EQ(tick(0.1f * float(i), 0.0f), 0) << i;
    tick(2.1f, 0.0f);
    ASSERT_EQ(m_record.sentence, 0);
    EXPECT_EQ(m_record.match, 0);
    EXPECT_EQ(m_record.grade, 5);
    EXPECT_EQ(m_logic.GetTotal(), 0);
}

} // namespace
