// The song stage's element queries and the song's play-time walk, on a song
// csvmidi makes: two sentences "Hel|lo" and "wor|ld~" over four notes, with a
// gap between 1.0 s and 1.25 s.
#include "SongFiles.h"

#include "karaoke/engine/CSongStage.h"

#include <gtest/gtest.h>

namespace {

class SongStageTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_image = songfiles::fromFixture("two_sentences.csv");
        ASSERT_FALSE(m_image.empty()) << "csvmidi made no file";
        ASSERT_TRUE(m_stage.LoadSong(m_image.data(), int32_t(m_image.size())));
    }

    std::vector<uint8_t> m_image;
    CSongStage m_stage;
};

TEST_F(SongStageTest, IdsStartAt1000ForSentences2001ForWordsAnd5001ForNotes)
{
    EXPECT_EQ(m_stage.GetSentenceCount(), 2);
    EXPECT_EQ(m_stage.GetSentenceId(0), 1000);
    EXPECT_EQ(m_stage.GetSentenceId(1), 1001);
    EXPECT_EQ(m_stage.GetSentenceId(2), -1);
    EXPECT_EQ(m_stage.GetSentenceId(-1), -1);

    struct Row {
        int32_t id;
        bool found;
        const char* why;
    };
    const Row rows[] = {
        {999, false, "below every range"},
        {1000, true, "first sentence"},
        {1001, true, "last sentence"},
        {1002, false, "past the sentences"},
        {2000, false, "word numbers start at 1"},
        {2001, true, "first word"},
        {2004, true, "last word"},
        {2005, false, "past the words"},
        {5000, false, "note numbers start at 1"},
        {5001, true, "first note"},
        {5004, true, "last note"},
        {5005, false, "past the notes"},
    };
    for (const Row& row : rows) {
        ElementInfo info;
        EXPECT_EQ(m_stage.GetElementInfo(row.id, info), row.found) << row.id << ": " << row.why;
    }
}

TEST_F(SongStageTest, ElementInfoGivesTimesAndChildren)
{
    ElementInfo info;
    ASSERT_TRUE(m_stage.GetElementInfo(1000, info));
    EXPECT_EQ(info.kind, ElementInfo::KIND_SENTENCE);
    EXPECT_FLOAT_EQ(info.startTime, 0.0f);
    EXPECT_FLOAT_EQ(info.endTime, 1.0f);  // tick 960 at division 480, 500000 us a quarter
    EXPECT_EQ(info.firstChild, 2001);
    EXPECT_EQ(info.lastChild, 2002);

    ASSERT_TRUE(m_stage.GetElementInfo(1001, info));
    EXPECT_FLOAT_EQ(info.startTime, 1.25f);
    EXPECT_FLOAT_EQ(info.endTime, 1.75f);  // the last word ends with the song
    EXPECT_EQ(info.firstChild, 2003);
    EXPECT_EQ(info.lastChild, 2004);

    ASSERT_TRUE(m_stage.GetElementInfo(2002, info));
    EXPECT_EQ(info.kind, ElementInfo::KIND_WORD);
    EXPECT_FLOAT_EQ(info.startTime, 0.5f);
    EXPECT_FLOAT_EQ(info.endTime, 1.0f);  // its last note's end
    EXPECT_EQ(info.firstChild, 5002);
    EXPECT_EQ(info.lastChild, 5002);

    ASSERT_TRUE(m_stage.GetElementInfo(5003, info));
    EXPECT_EQ(info.kind, ElementInfo::KIND_NOTE);
    EXPECT_FLOAT_EQ(info.startTime, 1.25f);
    EXPECT_FLOAT_EQ(info.endTime, 1.5f);
    EXPECT_EQ(info.firstChild, -1);
    EXPECT_EQ(info.lastChild, -1);

    int32_t key = 0;
    EXPECT_TRUE(m_stage.GetNoteKey(5003, key));
    EXPECT_EQ(key, 67);
    EXPECT_FALSE(m_stage.GetNoteKey(2001, key));
    EXPECT_EQ(m_stage.GetMaxKey(), 67);
    EXPECT_EQ(m_stage.GetMinKey(), 60);
}

TEST_F(SongStageTest, SentenceTextIsItsWordsRunTogether)
{
    std::string text = "left over";
    EXPECT_TRUE(m_stage.GetElementText(1000, text));
    EXPECT_EQ(text, "Hello");
    EXPECT_TRUE(m_stage.GetElementText(1001, text));
    EXPECT_EQ(text, "world-");  // a closing tilde is written as a hyphen
    EXPECT_TRUE(m_stage.GetElementText(2003, text));
    EXPECT_EQ(text, "wor");
    EXPECT_FALSE(m_stage.GetElementText(5001, text));
    EXPECT_EQ(text, "");
}

TEST_F(SongStageTest, UpdateFollowsThePlayTime)
{
    Song& song = *m_stage.GetSong();
    EXPECT_FLOAT_EQ(m_stage.GetTime(), -1.0f);

    // Inside the second word the current word is the first not yet started.
    m_stage.Update(0.7f);
    EXPECT_FLOAT_EQ(m_stage.GetTime(), 0.7f);
    EXPECT_EQ(song.GetCurNote()->m_number, 2);
    EXPECT_EQ(song.GetCurLyric()->m_number, 3);
    EXPECT_EQ(song.GetCurSentence()->m_number, 1);

    // In the gap between two notes the walk stops at the earlier note and the
    // word and sentence stay where they were.
    song.Rewind();
    m_stage.Update(1.1f);
    EXPECT_EQ(song.GetCurNote()->m_number, 2);
    EXPECT_EQ(song.GetCurLyric()->m_number, 1);
    EXPECT_EQ(song.GetCurSentence()->m_number, 1);

    // Between two notes nothing moves from where the last update left it.
    m_stage.Update(0.7f);
    m_stage.Update(1.1f);
    EXPECT_FLOAT_EQ(m_stage.GetTime(), 1.1f);
    EXPECT_EQ(song.GetCurNote()->m_number, 2);
    EXPECT_EQ(song.GetCurLyric()->m_number, 3);
    EXPECT_EQ(song.GetCurSentence()->m_number, 1);

    m_stage.Update(1.6f);
    EXPECT_EQ(song.GetCurNote()->m_number, 4);
    EXPECT_EQ(song.GetCurLyric()->m_number, 4);
    EXPECT_EQ(song.GetCurSentence()->m_number, 2);

    // And back.
    m_stage.Update(0.2f);
    EXPECT_EQ(song.GetCurNote()->m_number, 1);
    EXPECT_EQ(song.GetCurLyric()->m_number, 2);
    EXPECT_EQ(song.GetCurSentence()->m_number, 1);
}

TEST_F(SongStageTest, UnloadForgetsTheSongAndTellsTheOwner)
{
    std::vector<int32_t> events;
    m_stage.SetEventCallback([](void* user, int32_t event, Song*) {
        static_cast<std::vector<int32_t>*>(user)->push_back(event);
    }, &events);
    m_stage.Update(0.3f);
    m_stage.UnloadSong();
    EXPECT_FLOAT_EQ(m_stage.GetTime(), -1.0f);
    EXPECT_EQ(m_stage.GetSentenceCount(), 0);
    ElementInfo info;
    EXPECT_FALSE(m_stage.GetElementInfo(1000, info));
    ASSERT_TRUE(m_stage.LoadSong(m_image.data(), int32_t(m_image.size())));
    // A failed load sends nothing; the partly read song stays until unloaded.
    const uint8_t junk[20] = {};
    EXPECT_FALSE(m_stage.LoadSong(junk, sizeof junk));
    EXPECT_EQ(events, (std::vector<int32_t>{CSongStage::EVENT_UNLOADING, CSongStage::EVENT_LOADED,
                                            CSongStage::EVENT_UNLOADING}));
    EXPECT_EQ(m_stage.GetSentenceCount(), 0);
    m_stage.SetEventCallback(nullptr, nullptr);
}

TEST(SongStageLevel, AcceptsOneToTwenty)
{
    CSongStage stage;
    EXPECT_TRUE(stage.SetLevel(1));
    EXPECT_TRUE(stage.SetLevel(20));
    EXPECT_FALSE(stage.SetLevel(0));
    EXPECT_FALSE(stage.SetLevel(21));
    EXPECT_EQ(CSongStage::GetLevel(), 20);
    EXPECT_EQ(stage.Hook2(), 0);
    EXPECT_EQ(stage.Hook3(), 0);
}

} // namespace
