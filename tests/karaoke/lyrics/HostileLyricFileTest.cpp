// Lyric files far larger than any document the reader takes: each row is
// read (or refused) within a second of CPU and 300 MB, measured in a child
// process, and a short document followed by a mass of stray blocks reads as
// the document alone.
#include "support/CostBounds.h"
#include "karaoke/lyrics/LyricFiles.h"
#include "karaoke/lyrics/SongDownloadManager.h"
#include "support/BoundedChild.h"
#include "support/ExpandingXml.h"
#include "karaoke/lyrics/SongFileParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const std::string kXmlHeader = "<?xml version=\"1.0\"?>\n";
const std::string kDocument =
    kXmlHeader + "<lyric><line><word ly=\"Hello\" b=\"14\" e=\"14.5\"/></line></lyric></RsLyric>";

std::vector<uint8_t> noise(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(7);
    for (auto& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

TEST(HostileLyricFileTest, LargeFilesAreBoundedBeforeTheyAreDeciphered)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    // What the document reads as on its own: the expected text of the rows
    // that hide it in front of stray blocks.
    const std::string alone = SongDownloadManager::getXMLDataFromImage(lyric_files::image(kDocument));
    ASSERT_NE(alone, "");
    struct Row {
        const char* why;
        std::vector<uint8_t> image;
        std::string text;
    };
    std::vector<uint8_t> declaredHuge = noise(32u << 20);
    declaredHuge[3] = 0x7f;  // a plain length past the file
    const Row rows[] = {
        // The whole file was deciphered before the 100 KB document limit was
        // looked at: 32 MB took seconds of CPU.
        {"32 MB of noise saying a length past the file", declaredHuge, ""},
        {"a short document, its length given, then 32 MB of stray blocks",
         lyric_files::image(kDocument, int32_t(kDocument.size()), 32u << 20), alone},
        {"a document of 200 KB without its end", lyric_files::image(kXmlHeader + "<lyric>" + std::string(200000, ' ')),
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto cost = test_support::costInChild([&] {
            return long(SongDownloadManager::getXMLDataFromImage(row.image) == row.text);
        });
        ASSERT_TRUE(cost.finished) << "killed after 8 s of CPU, or crashed";
        EXPECT_EQ(cost.result, 1) << "a different text than expected";
        EXPECT_LT(cost.cpuSeconds, 1.0);
        EXPECT_LT(cost.peakGrowthMiB, 300);
    }
}

} // namespace

// A lyric file whose DTD declares an entity its words name 30,000 times: 160
// KB that took 31 s and 3.8 GB when the lyric view read its words. Refused as
// it is read. (The lyric file's own reader puts its header in front of the
// text, so no DTD can reach it.)
TEST(HostileLyricFileTest, ALyricThatDeclaresEntitiesIsRefusedQuickly)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    const std::string xml = test_support::entityDoctype("lyric", 1024) + "<lyric><line><word ly=\"" +
                            test_support::entityReferences(30000) + "\" b=\"1\" e=\"2\"/></line></lyric>";
    const auto song = test_support::costInChild(
        [&] {
            const auto lines = SongFileParser::getInstance().parseXml(xml);
            return lines ? long(lines->size()) : -1L;
        },
        4);
    ASSERT_TRUE(song.finished) << "killed after 4 s of CPU, or crashed";
    EXPECT_EQ(song.result, -1) << "the words were read, not refused";
    EXPECT_LT(song.cpuSeconds, 1.0);
    EXPECT_LT(song.peakGrowthMiB, 100);
}
