/*
 * Exercises SongFileParser on input built in memory: time-tagged text into lines and words, data
 * bytes into levels averaged over word times, and masked bytes back into text. summary() flattens
 * parsed lines so that a table row can state them as one string. The tests share the parser from
 * getInstance() and with it the start of singing, which parseLrc() overwrites and parseWave()
 * reads; a test that depends on an earlier value must set it first.
 */
#include "karaoke/lyrics/LyricKeys.h"
#include "karaoke/lyrics/SongFileParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// "start+duration:text" per line, then each word's "(start,duration)".
std::string summary(const std::vector<LrcLine>& lines)
{
    std::string out;
    for (const LrcLine& line : lines) {
        char head[64];
        // %g keeps six significant digits, which is why a duration of 2147483647 shows as
        // 2.14748e+09 in the table. The line's text is appended outside the 64-byte buffer, so its
        // length is not limited by it.
        std::snprintf(head, sizeof head, "%g+%g:", line.starttime, line.lasttime);
        out += head + line.lineText + "|";
        for (const LrcWord& w : line.wordArray) {
            std::snprintf(head, sizeof head, "(%g,%g)", w.starttime, w.lasttime);
            out += head;
        }
        out += "\n";
    }
    return out;
}

// startSingTime is the value expected after the parse, not one given to it; lines is the expected
// summary().
struct LrcCase {
    const char* why;
    const char* text;
    double startSingTime;
    const char* lines;
};

// Without a usable start header the first well-formed sentence sets the start of singing, even if
// it is then dropped: the cover marker at 1000 still does. A line's duration runs to the next
// line's start, so 1000+1000 before a line at 3000 becomes 2000; the last line has no neighbour
// and keeps its own.
const LrcCase kLrcCases[] = {
    // The ".rar" reader's header names no time: singing starts with the first sentence.
    {"start header in words reads as 0", "[total:totaltime]\n[start:starttime]\n[1500,500]<0,500,0>la",
     1500, "1500+500:la |(0,500)\n"},
    {"a sentence before the start of singing is dropped",
     "[total:9000]\n[start:2000]\n[1000,500]<0,500,0>early\n[2500,500]<0,500,0>late", 2000,
     "2500+500:late |(0,500)\n"},
    {"the two marker texts of recorded covers are dropped",
     "[1000,500]<0,500,0>录制视频翻唱\n[2000,500]<0,500,0>请上4836虚拟视频\n[3000,500]<0,500,0>唱", 1000,
     "3000+500:唱|(0,500)\n"},
    {"words ending in a letter get a space", "[0,1000]<0,500,0>Hello<500,500,0>world", 0,
     "0+1000:Hello world |(0,500)(500,500)\n"},
    {"words ending in a digit or a Chinese character do not", "[0,1000]<0,500,0>abc1<500,500,0>你", 0,
     "0+1000:abc1你|(0,500)(500,500)\n"},
    // o = 500, step 166: the second word 166 earlier, the third 332, which
    // then ends at 3500 - 1000.
    {"a line running into the next is cut and its words move",
     "[1000,3000]<0,1000,0>a<1000,1000,0>b<2000,1000,0>c\n[3500,1000]<0,1000,0>d", 1000,
     "1000+2500:a b c |(0,834)(834,834)(1668,832)\n3500+1000:d |(0,1000)\n"},
    {"a gap before the next line lengthens the line, not its words",
     "[1000,1000]<0,500,0>a<500,500,0>b\n[3000,1000]<0,1000,0>c", 1000,
     "1000+2000:a b |(0,500)(500,500)\n3000+1000:c |(0,1000)\n"},
    {"malformed heads are skipped: no comma, no bracket, comma first",
     "[1000 500]<0,1,0>x\n[2000,500<0,1,0>y\n,500][<0,1,0>z\n[4000,500]<0,500,0>ok", 4000,
     "4000+500:ok |(0,500)\n"},
    {"an empty word gets no space", "[0,400]<0,200,0><200,200,0>b", 0, "0+400:b |(0,200)(200,200)\n"},
    {"a duration of 0 becomes the start plus the last word's duration", "[1000,0]<0,300,0>a<300,200,0>b", 1000,
     "1000+1200:a b |(0,300)(300,200)\n"},
    {"a run without '>' adds no word", "[1000,500]<0,100,0>a<junk", 1000, "1000+500:a |(0,100)\n"},
    {"pieces without '[' and lines without '<' make no line; CR and spaces are trimmed",
     "no bracket <0,1,0>x\n[ti:title]\r\n  [1000,500]<0,500,0>a  \r\n", 1000, "1000+500:a |(0,500)\n"},
    {"Unicode spaces are trimmed too", "\u3000[1000,500]<0,500,0>\u4e00a\u00A0\u3000", 1000,
     "1000+500:\u4e00a |(0,500)\n"},
    {"numbers are read up to the first non-digit, held to 32 bits",
     "[ 1000x,99999999999]<0,+5,0>a<5,-3,0>b", 1000, "1000+2.14748e+09:a b |(0,5)(5,-3)\n"},
};

TEST(ParseLrc, Table)
{
    auto& parser = SongFileParser::getInstance();
    for (const LrcCase& c : kLrcCases) {
        SCOPED_TRACE(c.why);
        // A value that no row expects, so a parse that left the old start in place would fail.
        parser.setStartSingTime(777);
        const auto lines = parser.parseLrc(c.text);
        EXPECT_EQ(parser.startSingTime(), c.startSingTime);
        EXPECT_EQ(summary(lines), c.lines);
    }
}

TEST(ParseLrc, TwelveCharactersForHelloWorld)
{
    const auto lines = SongFileParser::getInstance().parseLrc("[0,1000]<0,500,0>Hello<500,500,0>world");
    ASSERT_EQ(lines.size(), 1u);
    // Five letters and one added space, twice: 2 x 6.
    EXPECT_EQ(lines[0].lineText.size(), 12u);
    // The text names no singer part, and the line gets part 1.
    EXPECT_EQ(lines[0].singerType, 1);
}

// Words are pairs of a start, relative to the line's, and a duration. The line's own duration is
// left as constructed.
LrcLine line(double start, std::vector<std::pair<double, double>> words)
{
    LrcLine out;
    out.starttime = start;
    for (auto [s, d] : words)
        out.wordArray.push_back(LrcWord{"w", s, d});
    return out;
}

TEST(ParseWave, LevelsAreHalvedBytesAveragedOverEachWord)
{
    auto& parser = SongFileParser::getInstance();
    std::vector<uint8_t> data(10);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(20 * i + 1); // levels 0, 10, 20, ... 90
    // Without the truncation the word at exactly 100 would lie before the start of singing and be
    // left out.
    parser.setStartSingTime(100.9); // read as 100
    const auto words = parser.parseWave(
        data, {line(0, {{0, 50}, {100, 120}, {160, 60}, {300, 3000}}), line(600, {{0, 60}, {60, 30}})});
    // (0,50) starts before singing; (100,120): indexes 2..3 -> (20+30)/2;
    // (160,60): b 3, e 3 -> level 30; (300,3000) is the line's last word, cut
    // to 2000: indexes 6..38, only 6..9 inside the data -> (60+70+80+90)/33;
    // (600,60): indexes 11..11 past the data -> 0; (660,30): b 12, e 11 -> 0.
    ASSERT_EQ(words.size(), 5u);
    // The indexes agree with 60 ms a byte, running from start / 60 + 1 to end / 60: the word at
    // 660 lasting 30 gives 12 to 11, an empty range with level 0. Indexes past the data add
    // nothing to the sum but still count in the divisor, hence 300 / 33 = 9.
    const int levels[] = {25, 30, 300 / 33, 0, 0};
    const double durations[] = {120, 60, 2000, 60, 30};
    // Results carry absolute starts, line start plus word start: 600 + 60 = 660.
    const double starts[] = {100, 160, 300, 600, 660};
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(words[i].level, levels[i]);
        EXPECT_EQ(words[i].lasttime, durations[i]);
        EXPECT_EQ(words[i].starttime, starts[i]);
        EXPECT_EQ(words[i].recordlevel, 0);
    }
    EXPECT_EQ(parser.byteToLevel(255), 127);
    EXPECT_EQ(parser.getLevelAtIndex(data, 9), 90);
    EXPECT_EQ(parser.getLevelAtIndex(data, 10), 0);
    EXPECT_EQ(parser.getLevelAtIndex(data, -1), 0);
}

TEST(DecodeLrc, UnmasksWithTheDeploymentTableAndRefusesWhatIsNotUtf8)
{
    const std::string text = "[0,500]<0,500,0>歌词 lyric";
    const auto table = LyricKeys::xorTable();
    std::vector<uint8_t> masked;
    // XOR undoes itself, so applying the table, repeated after 16 bytes, to plain text makes the
    // decoder's input.
    for (size_t i = 0; i < text.size(); ++i)
        masked.push_back(uint8_t(uint8_t(text[i]) ^ table[i % 16]));
    EXPECT_EQ(SongFileParser::getInstance().decodeLrc(masked), text);
    // Chosen to unmask to 0xFF, a byte that UTF-8 does not use.
    masked[3] = uint8_t(0xFF ^ table[3]);
    EXPECT_EQ(SongFileParser::getInstance().decodeLrc(masked), std::nullopt);
    // Empty input is a valid empty text, not a refusal.
    EXPECT_EQ(SongFileParser::getInstance().decodeLrc({}), "");
}

} // namespace
