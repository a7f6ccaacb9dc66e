// The illegal-word front: which word-list file it loads, the built-in list and
// how texts are prepared before matching.
#include "foundation/VMCheckIllegalManager.h"
#include "foundation/VMUitily.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/TextEncoding.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Carries the same file name as the app's own list, so a test tells the two apart by folder alone.
std::filesystem::path documentsCopy() { return platform::AppHome::documents() / "Word_410.qxw"; }

// Makes a list of the given UTF-8 words with the word-list tool, at the path where a download is
// looked for. The result is void because the ASSERT below returns from the function when it fails.
void writeDocumentsCopy(const std::vector<std::string>& words)
{
    const auto input = foundation_test::home() / "documents-words.txt";
    {
        // The inner block closes the stream, so the words are written out before the tool reads
        // them.
        std::ofstream out(input);
        for (const auto& w : words)
            out << w << "\n";
    }
    const std::string command = std::string("'") + MAKE_WORD_LIST + "' '" + input.string() + "' '" + documentsCopy().string() + "' && echo ok";
    ASSERT_EQ(foundation_test::runProgram(command), "ok\n");
}

} // namespace

TEST(CheckIllegalManager, BuiltInWordsAreShortGb18030Texts)
{
    size_t count = 0;
    const char* const* words = VMCheckIllegalManager::builtInWords(count);
    ASSERT_EQ(count, 108u);
    size_t ascii = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string gb = platform::encoding::fromUtf8(words[i], "GB18030");
        EXPECT_GE(gb.size(), 2u) << words[i];
        EXPECT_LE(gb.size(), 12u) << words[i];
        // ASCII keeps its bytes in GB18030 while a Chinese character changes, 赌博 going from 6
        // bytes to 4, so an unchanged text is an ASCII word.
        if (gb == words[i])
            ++ascii;
    }
    EXPECT_EQ(ascii, 6u);
}

TEST(CheckIllegalManager, WithoutADownloadTheAppsOwnListIsLoaded)
{
    std::filesystem::remove(documentsCopy());
    const VMCheckIllegalManager manager;
    ASSERT_TRUE(manager.wordFile());
    EXPECT_EQ(manager.wordFile()->filename(), "Word_410.qxw");
    EXPECT_NE(manager.wordFile()->parent_path(), platform::AppHome::documents());
    EXPECT_TRUE(manager.checkIllegalWordWithString("点这个诈骗链接"));   // from the app's list
    EXPECT_TRUE(manager.checkIllegalWordWithString("一起去赌博"));       // built in
    EXPECT_FALSE(manager.checkIllegalWordWithString("主播唱得真好听"));
}

TEST(CheckIllegalManager, ADownloadedListGoesFirst)
{
    writeDocumentsCopy({"下载的词"});
    const VMCheckIllegalManager manager;
    EXPECT_EQ(manager.wordFile(), documentsCopy());
    EXPECT_TRUE(manager.checkIllegalWordWithString("这是下载的词"));
    // A word of the app's list passes: the download takes that list's place and is not added to
    // it. The built-in words stay in force beside it.
    EXPECT_FALSE(manager.checkIllegalWordWithString("点这个诈骗链接"));
    EXPECT_TRUE(manager.checkIllegalWordWithString("赌博"));
    std::filesystem::remove(documentsCopy());
}

TEST(CheckIllegalManager, AnInvalidDownloadIsDeletedAndBuiltInWordsStay)
{
    ASSERT_TRUE(platform::files::writeAtomic(documentsCopy(), std::string_view("not a word list")));
    const VMCheckIllegalManager manager;
    // Construction alone removed the file, as nothing else was called on the manager.
    EXPECT_FALSE(platform::files::exists(documentsCopy()));
    EXPECT_TRUE(manager.checkIllegalWordWithString("赌博"));
    // This manager does not fall back to the app's list after refusing the download, so that
    // list's words pass.
    EXPECT_FALSE(manager.checkIllegalWordWithString("点这个诈骗链接"));

    // The next creation takes the app's own copy, which was left alone.
    const VMCheckIllegalManager next;
    EXPECT_TRUE(next.checkIllegalWordWithString("点这个诈骗链接"));
}

TEST(CheckIllegalManager, TextsArePreparedBeforeMatching)
{
    std::filesystem::remove(documentsCopy());
    const auto& manager = VMCheckIllegalManager::checkIllegalManager();
    EXPECT_TRUE(manager.checkIllegalWordWithString("赌 博"));
    EXPECT_TRUE(manager.checkIllegalWordWithString("赌  博 去"));
    EXPECT_TRUE(manager.checkIllegalWordWithString("SPAMLINK here"));
    EXPECT_FALSE(manager.checkIllegalWordWithString(""));
    EXPECT_FALSE(manager.checkIllegalWordInMenWithC(nullptr));
    EXPECT_FALSE(manager.checkIllegalWordInFileWithC(nullptr));
    // Empty text converts to an empty string, which differs from the no-value result the invalid
    // bytes give below.
    EXPECT_EQ(manager.exchangeC(""), std::string());
    EXPECT_EQ(manager.exchangeC("中"), std::string("\xD6\xD0"));
    EXPECT_FALSE(manager.exchangeC("\xFF\xFE"));
    // Text that is not valid UTF-8 cannot be converted, so it is let through as legal.
    EXPECT_FALSE(manager.checkIllegalWordWithString("\xFF\xFE"));
}
