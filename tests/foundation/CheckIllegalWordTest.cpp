// The kernel's illegal-word filter: word lists written by the tools' writer,
// refused files, and the matching rules over GB18030 text.
#include "RoomKernel/CCheckIllegalWord.h"
#include "platform/Files.h"
#include "platform/TextEncoding.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

// The filter compares GB18030 bytes, so the UTF-8 literals of these tests pass through here first;
// 国 becomes B9 FA.
std::string gb(const std::string& utf8) { return platform::encoding::fromUtf8(utf8, "GB18030"); }

// A word-list file made by the writer of tools/ from UTF-8 words.
std::filesystem::path writeWordList(const std::string& name, const std::vector<std::string>& words, int kind = 5)
{
    const auto dir = foundation_test::home() / "word-lists";
    std::filesystem::create_directories(dir);
    const auto input = dir / (name + ".txt");
    {
        std::ofstream out(input);
        for (const auto& w : words)
            out << w << "\n";
    }
    const auto output = dir / (name + ".qxw");
    const std::string command = std::string("'") + MAKE_WORD_LIST + "' --kind " + std::to_string(kind) + " '"
        + input.string() + "' '" + output.string() + "' && echo ok";
    EXPECT_EQ(foundation_test::runProgram(command), "ok\n");
    return output;
}

class WordFilterTest : public ::testing::Test {
protected:
    // CheckFileWords returns true for a text free of listed words, so the result is turned round:
    // true here means a word was found.
    bool fileHas(const std::string& utf8) { return !m_filter.CheckFileWords(gb(utf8).c_str()); }
    CCheckIllegalWord m_filter;
};

} // namespace

TEST_F(WordFilterTest, AListFromTheWriterGivesTheExpectedVerdicts)
{
    const auto file = writeWordList("verdicts", {"违禁词", "刷单", "spam", "坏"});
    ASSERT_EQ(m_filter.LoadWordFile(file.c_str(), true), icheckillegal::RESULT_OK);
    struct Case {
        const char* text;
        bool illegal;
    };
    // A text must hold a whole word, so 违禁 passes although 违禁词 is listed. The space in "sp am"
    // breaks the match because bytes are skipped only before a two-byte character.
    const Case cases[] = {
        {"这里有违禁词吗", true},
        {"来刷单吧", true},
        {"NO SPAM", true},
        {"好坏", true},
        {"干净的一句话", false},
        {"违禁", false},
        {"sp am", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fileHas(c.text), c.illegal);
    }
    // The built-in list is separate.
    EXPECT_TRUE(m_filter.CheckMemWords(gb("违禁词").c_str()));
}

TEST_F(WordFilterTest, ACorruptedListIsRefusedAndTheOldOneKept)
{
    const auto good = writeWordList("good", {"旧词"});
    ASSERT_EQ(m_filter.LoadWordFile(good.c_str(), true), icheckillegal::RESULT_OK);

    // The checksum off by one.
    const auto corrupted = writeWordList("corrupted", {"新词"});
    auto bytes = *platform::files::read(corrupted);
    // The entries stay as written, so the refusal can come from the checksum alone.
    bytes.back() ^= 0x01;
    ASSERT_TRUE(platform::files::writeAtomic(corrupted, bytes));

    // The app's own copy is refused but never deleted...
    EXPECT_EQ(m_filter.LoadWordFile(corrupted.c_str(), false), icheckillegal::RESULT_BAD_FILE);
    EXPECT_TRUE(platform::files::exists(corrupted));
    // ... a downloaded copy is deleted.
    EXPECT_EQ(m_filter.LoadWordFile(corrupted.c_str(), true), icheckillegal::RESULT_BAD_FILE);
    EXPECT_FALSE(platform::files::exists(corrupted));
    // A refused load leaves the earlier list in force rather than an empty one.
    EXPECT_TRUE(fileHas("旧词"));
    EXPECT_FALSE(fileHas("新词"));
}

TEST_F(WordFilterTest, MalformedFilesAreRefused)
{
    const auto good = writeWordList("base", {"基础词", "另一个"});
    const auto original = *platform::files::read(good);
    ASSERT_EQ(m_filter.LoadWordFile(good.c_str(), false), icheckillegal::RESULT_OK);

    const auto dir = foundation_test::home() / "word-lists";
    std::vector<std::vector<uint8_t>> broken;
    broken.emplace_back();                                             // empty
    broken.emplace_back(original.begin(), original.end() - 1);         // checksum cut short
    broken.emplace_back(original.begin(), original.begin() + 20);      // entry cut short
    // Starts from a fresh copy of the good file, so the changed length is the one thing wrong with
    // it.
    auto badLength = original;
    badLength[6] = 7;                                                  // length not a multiple of 8
    broken.push_back(badLength);
    auto hugeCount = original;
    hugeCount[1] = 0xFF;                                               // more entries than the file holds
    broken.push_back(hugeCount);
    for (size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        const auto path = dir / ("broken" + std::to_string(i) + ".qxw");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(broken[i].data()), broken[i].size());
        EXPECT_EQ(m_filter.LoadWordFile(path.c_str(), true), icheckillegal::RESULT_BAD_FILE);
    }
    EXPECT_EQ(m_filter.LoadWordFile((dir / "missing.qxw").c_str(), true), icheckillegal::RESULT_BAD_FILE);
    // After six refusals, the five files above and the missing one, the base list still decides.
    EXPECT_TRUE(fileHas("基础词"));
}

TEST_F(WordFilterTest, EntriesOfOtherKindsAreSkipped)
{
    const auto first = writeWordList("kind5", {"原来的"});
    ASSERT_EQ(m_filter.LoadWordFile(first.c_str(), true), icheckillegal::RESULT_OK);
    const auto other = writeWordList("kind3", {"别的", "类型"}, 3);
    // A well-formed list without a single entry of kind 5 loads with success and still replaces
    // the old one. The filter is left with no file words, so 原来的 passes again and so does any
    // other text.
    EXPECT_EQ(m_filter.LoadWordFile(other.c_str(), true), icheckillegal::RESULT_OK);
    EXPECT_FALSE(fileHas("别的"));
    EXPECT_FALSE(fileHas("原来的"));
    EXPECT_TRUE(m_filter.CheckFileWords(gb("任何").c_str()));
}

TEST(WordMatching, RulesOverGb18030Text)
{
    // Words and texts are raw GB18030 bytes, not UTF-8, as some cases are cut in the middle of a
    // character.
    struct Case {
        std::string word;
        std::string text;
        bool present;
    };
    // For aab in aaab the comparison fails at the third a and starts again there, leaving only ab
    // to match, so the word is missed; aaaab still has aab from that point. FA B7 in B9 FA B7 A2
    // is the tail of one character and the head of the next, so it does not count.
    const Case cases[] = {
        // Up to five printable ASCII bytes may stand before a two-byte character.
        {gb("赌博"), gb("赌12345博"), true},
        {gb("赌博"), gb("赌123456博"), false},
        {gb("赌博"), gb("赌 . - 博"), true},
        {gb("赌博"), gb("赌中博"), false},
        {gb("赌博"), gb("赌\n博"), false},
        // ASCII words match in any case.
        {"fuck", gb("xxFUCKyy"), true},
        {"abc", gb("zzAbCzz"), true},
        // A failed comparison starts again where it failed.
        {"aab", "aaab", false},
        {"aab", "aaaab", true},
        {"aab", "xaab", true},
        // The first character may not be found straddling two characters.
        {"\xFA\xB7", "\xB9\xFA\xB7\xA2", false},
        {"\xFA\xB7", "a\xB9\xFA\xB7\xA2", false},
        {"\xFA\xB7", "\xD6\xD0\xB9\xFA\xB7\xA2", false},
        {"\xFA\xB7", "\xFA\xB7", true},
        {"\xFA\xB7", "\xD6\xD0\xFA\xB7", true},
        {gb("国"), gb("中国"), true},
        {gb("国"), gb("a中国"), true},
        // Nothing matches an empty text, and a lone lead byte reads no further.
        {gb("国"), "", false},
        {"\xB9", "\xB9", true},
        {gb("国家"), "\xB9\xFA\xBC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CCheckIllegalWord::MatchWord(c.word.c_str(), c.text.c_str()), c.present);
    }
    EXPECT_FALSE(CCheckIllegalWord::MatchWord(nullptr, "x"));
    EXPECT_FALSE(CCheckIllegalWord::MatchWord("", "x"));
}

TEST(WordMatching, BuiltInListSkipsEmptyWords)
{
    CCheckIllegalWord filter;
    EXPECT_TRUE(filter.CheckMemWords("anything"));
    const char* words[] = {"", "bad", nullptr};
    // The count of 3 takes in the null pointer as well; it and the empty word are passed over
    // without an error.
    EXPECT_EQ(filter.AddWords(words, 3), icheckillegal::RESULT_OK);
    EXPECT_FALSE(filter.CheckMemWords("so bad"));
    EXPECT_TRUE(filter.CheckMemWords("fine"));
    EXPECT_TRUE(filter.CheckMemWords(""));
}

TEST(WordMatching, ChecksWhileTheListIsReplaced)
{
    const auto a = writeWordList("swap-a", {"甲词"});
    const auto b = writeWordList("swap-b", {"乙词"});
    CCheckIllegalWord filter;
    // Loaded before the threads start; with no list yet, the text holding both words would pass
    // and count as wrong.
    ASSERT_EQ(filter.LoadWordFile(a.c_str(), false), 0);
    // One word from each list makes the first text illegal whichever list is in force, while the
    // second is legal under both.
    const std::string both = gb("有甲词也有乙词"), clean = gb("什么都没有");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> checkers;
    for (int t = 0; t < 3; ++t) {
        // The lambda holds the filter, the texts and the counters by reference, so the threads
        // must be joined before these go out of scope.
        checkers.emplace_back([&] {
            while (!stop.load()) {
                // One of the two lists is in force at every moment, never none.
                if (filter.CheckFileWords(both.c_str()) || !filter.CheckFileWords(clean.c_str()))
                    ++wrong;
            }
        });
    }
    // List a is in force at the start, so i = 0 loads b and each later pass swaps the list again.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(filter.LoadWordFile((i % 2 ? a : b).c_str(), false), 0);
    stop = true;
    for (auto& t : checkers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
