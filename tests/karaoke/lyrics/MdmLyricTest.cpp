// The lyric text of ".mdm" song files that csvmidi makes from CSV tables.
#include "karaoke/engine/SongFiles.h"
#include "karaoke/lyrics/LyricFiles.h"
#include "karaoke/lyrics/SongDownloadManager.h"
#include "karaoke/lyrics/SongFileParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A song of one track: division 1000 and a quarter of 1 s, so that a tick is
// a millisecond; `events` are the track's lines after the tempo.
std::vector<uint8_t> songOf(const std::string& events)
{
    return songfiles::fromCsv("0, 0, Header, 1, 1, 1000\n1, 0, Start_track\n1, 0, Tempo, 1000000\n" + events
                              + "1, 99000, End_track\n0, 0, End_of_file\n");
}

std::string textOf(const std::vector<uint8_t>& image)
{
    EXPECT_FALSE(image.empty()) << "csvmidi made no file";
    return SongDownloadManager::getMdmDataFromImage(image);
}

TEST(MdmLyric, TheEngineSongReadsToTheExpectedText)
{
    // Two sentences "Hel|lo" (0 to 1 s) and "wor|ld~" (1.25 to 1.75 s); "~"
    // is read as "-". Fewer than 60 sentences: the total is the last one's end.
    EXPECT_EQ(textOf(songfiles::fromFixture("two_sentences.csv")),
              "[total:1750]\n[start:0]"
              "\n[0,1000]<0,500,0>Hel<500,500,0>lo"
              "\n[1250,500]<0,250,0>wor<250,250,0>ld-");
}

TEST(MdmLyric, TimesAreSinglePrecisionSecondsTruncated)
{
    // 12.5 s for 0.25 s.
    EXPECT_EQ(textOf(songOf("1, 12500, Lyric_t, \"<sentence>la\"\n1, 12500, Note_on_c, 0, 60, 100\n"
                            "1, 12750, Note_off_c, 0, 60, 0\n")),
              "[total:12750]\n[start:12500]\n[12500,250]<0,250,0>la");
    // 0.251 s is kept as the float just below it: 250 ms.
    EXPECT_EQ(textOf(songOf("1, 251, Lyric_t, \"<sentence>a\"\n1, 251, Note_on_c, 0, 60, 100\n"
                            "1, 500, Note_off_c, 0, 60, 0\n")),
              "[total:500]\n[start:250]\n[250,250]<0,250,0>a");
}

TEST(MdmLyric, TheTotalIsTheEndOfSentenceSixty)
{
    std::string events;
    for (int s = 0; s < 61; ++s) {
        const int start = 1000 * s;
        events += "1, " + std::to_string(start) + ", Lyric_t, \"<sentence>w\"\n1, " + std::to_string(start)
                  + ", Note_on_c, 0, 60, 100\n1, " + std::to_string(start + 500) + ", Note_off_c, 0, 60, 0\n";
    }
    const std::string text = textOf(songOf(events));
    EXPECT_EQ(text.substr(0, text.find('\n')), "[total:59500]");
    // The reader ignores it and keeps every sentence.
    EXPECT_EQ(SongFileParser::getInstance().parseLrc(text).size(), 61u);
}

TEST(MdmLyric, WordsAreGb18030AndWhatDoesNotDecodeIsDropped)
{
    // "你好" in GB 18030 is C4 E3 BA C3; csvmidi writes octal escapes as bytes.
    const std::string text = textOf(songOf("1, 0, Lyric_t, \"<sentence>\\304\\343\\272\\303\"\n"
                                           "1, 0, Note_on_c, 0, 60, 100\n1, 500, Note_off_c, 0, 60, 0\n"
                                           "1, 500, Lyric_t, \"a\\377b\\304\"\n"
                                           "1, 500, Note_on_c, 0, 62, 100\n1, 900, Note_off_c, 0, 62, 0\n"));
    // 0.9 s, too, is kept as the float just below it.
    EXPECT_EQ(text, "[total:899]\n[start:0]\n[0,899]<0,500,0>你好<500,399,0>ab");
}

TEST(MdmLyric, RefusedFilesGiveTheEmptyText)
{
    SongDownloadManager manager;
    EXPECT_EQ(manager.getMdmData("/nonexistent/song.mdm"), "");
    const auto dir = std::filesystem::temp_directory_path() / ("mdm-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto song = songfiles::fromFixture("two_sentences.csv");
    const auto good = dir / "song.mdm";
    lyric_files::write(good, song);
    EXPECT_NE(manager.getMdmData(good.string()), "");
    const auto far = dir / std::string(200 - dir.string().size() - 1, 'm');
    lyric_files::write(far, song);
    EXPECT_EQ(manager.getMdmData(far.string()), "") << "a path past 199 bytes";
    lyric_files::write(dir / "bad.mdm", {0, 0, 0, 'M', 'T', 'h', 'd'});
    EXPECT_EQ(manager.getMdmData((dir / "bad.mdm").string()), "");
    std::filesystem::remove_all(dir);
}

} // namespace
