/*
 * Checks how lyric files are read and parsed. The fixture tests write enciphered images into a
 * scratch directory, read them back through SongDownloadManager and, in one case, pass the
 * resulting time-tagged text on to SongFileParser. The ParseXml tests use no lyric files and hand
 * XML straight to the parser. That parser is shared through getInstance(), so the start of singing
 * that a parse leaves behind must be read before the next parse.
 */
#include "karaoke/lyrics/CMyXml.h"
#include "karaoke/lyrics/LyricFiles.h"
#include "karaoke/lyrics/SongDownloadManager.h"
#include "karaoke/lyrics/SongFileParser.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The deciphered text of a lyric file: 22 bytes the reader replaces with its
// own declaration and root element, then the lyric, closing that root.
const std::string kHeader22 = "<?xml version=\"1.0\"?>\n";
const std::string kLyricBody =
    "<lyric>"
    "<line at=\"2\"><word ly=\"你\" b=\"12.5\" e=\"12.75\"/><word ly=\"好\" b=\"12.75\" e=\"13.1\"/></line>"
    "<line><word ly=\"Hello\" b=\"14\" e=\"14.5\"/><word ly=\"world\" b=\"14.5\" e=\"15.25\"/></line>"
    "<line at=\"1\"></line>"
    "<line><word ly=\"&amp;&lt;\" b=\"16.0015\" e=\"17\"/></line>"
    "</lyric></RsLyric>";

// Gives a test a fresh scratch directory, named after the process so that test processes running
// side by side do not share files. Images can be written once SetUp() has made the directory;
// TearDown() removes it with its contents.
class LyricFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("lyric-files-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writing a name again replaces the earlier file. The path comes back as a plain string, the
    // form the manager's readers are given.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path path = m_dir / name;
        lyric_files::write(path, bytes);
        return path.string();
    }

    fs::path m_dir;
};

TEST_F(LyricFileTest, RarFileReadsToTheTimeTaggedText)
{
    const std::string path = file("song.rar", lyric_files::image(kHeader22 + kLyricBody));
    const std::string text = SongDownloadManager().getXMLData(path);
    // Word times relative to the line's first word; the wordless line is
    // "[-1,1]"; 16.0015 s truncates to 16001 ms; "at" is not read here.
    EXPECT_EQ(text, "[total:totaltime]\n[start:starttime]"
                    "\n[12500,600]<0,250,0>你<250,350,0>好"
                    "\n[14000,1250]<0,500,0>Hello<500,750,0>world"
                    "\n[-1,1]"
                    "\n[16001,999]<0,999,0>&<");

    // The text's reader then drops the wordless line.
    auto& parser = SongFileParser::getInstance();
    const auto lines = parser.parseLrc(text);
    ASSERT_EQ(lines.size(), 3u);
    // The header's word "starttime" reads as 0, so the first sentence sets the start of singing.
    EXPECT_EQ(parser.startSingTime(), 12500);
    EXPECT_EQ(lines[0].lineText, "你好");
    EXPECT_EQ(lines[0].lasttime, 1500); // meets the next line
    // A word ending in a letter is followed by a space, the last one too; the Chinese words above
    // get none.
    EXPECT_EQ(lines[1].lineText, "Hello world ");
}

TEST_F(LyricFileTest, XmllintCountsTheSameLines)
{
    std::string body = "<lyric>";
    for (int i = 0; i < 37; ++i)
        body += "<line><word ly=\"x\" b=\"" + std::to_string(i) + "\" e=\"" + std::to_string(i + 1) + "\"/></line>";
    // The line inside "other" is not a direct child of "lyric", so //lyric/line leaves it out; a
    // reader that gathered lines at any depth would count 38.
    body += "<other><line/></other></lyric></RsLyric>";
    const std::string path = file("count.rar", lyric_files::image(kHeader22 + body));
    const std::string text = SongDownloadManager().getXMLData(path);
    // Sentence heads, after the two header lines.
    size_t heads = 0;
    // The inner find stops at the end of the total header; adding 2 steps over the newline onto
    // the start header's bracket, so the first match is the first sentence head.
    for (size_t at = text.find("\n[", text.find("]\n[") + 2); at != std::string::npos; at = text.find("\n[", at + 1))
        ++heads;

    const fs::path document = m_dir / "document.xml";
    // body lacks a declaration and an opening root, so both are put in front. The unnamed stream
    // closes at the end of the statement, which puts the document on disk before xmllint opens it.
    std::ofstream(document) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RsLyric>" << body;
    const std::string command = "xmllint --xpath 'count(//lyric/line)' '" + document.string() + "'";
    // With pclose as the deleter, the child process is waited for even when an ASSERT leaves the
    // test early; a null pipe is not passed to it.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char answer[32] = {};
    ASSERT_TRUE(fgets(answer, sizeof answer, pipe.get()));
    EXPECT_EQ(std::to_string(heads), std::string(answer).substr(0, std::string(answer).find('\n')));
    EXPECT_EQ(heads, 37u);

    CMyXml reader;
    ASSERT_TRUE(reader.LoadXml(("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RsLyric>" + body).c_str()));
    ASSERT_TRUE(reader.SelectNodes("//lyric/line"));
    size_t nodes = 0;
    // true starts at the first selected node, false moves on to the next, and null ends the walk.
    for (auto* node = reader.NextNode(true); node; node = reader.NextNode(false))
        ++nodes;
    EXPECT_EQ(nodes, 37u);
}

TEST_F(LyricFileTest, RefusalsGiveTheEmptyText)
{
    SongDownloadManager manager;
    const std::string good = kHeader22 + kLyricBody;
    struct Refusal {
        const char* why;
        std::string path;
    };
    // Sizes sit just beyond the limits. The tiny text is 21 bytes, the header without its newline.
    // The cut image holds the full text, but its length field says 21. The long path is the
    // directory, one slash and a name that fills it up to 200 bytes. The huge document comes to 48
    // + 7 + 100,000 + 18 = 100,073 bytes once the reader's declaration and root replace the
    // header.
    const Refusal refusals[] = {
        {"no such file", (m_dir / "missing.rar").string()},
        {"under 4 bytes", file("short.rar", {0x10, 0, 0})},
        {"a negative plain length", file("negative.rar", lyric_files::image(good, -1))},
        {"a plain text under 22 bytes", file("tiny.rar", lyric_files::image("<?xml version=\"1.0\"?>"))},
        {"a length that ends the text before byte 22", file("cut.rar", lyric_files::image(good, 21))},
        {"a document past 100,000 bytes",
         file("huge.rar", lyric_files::image(kHeader22 + "<lyric>" + std::string(100000, ' ') + "</lyric></RsLyric>"))},
        {"a path past 199 bytes",
         file(std::string(200 - m_dir.string().size() - 1, 'p'), lyric_files::image(good))},
        {"not XML", file("garbage.rar", lyric_files::image(kHeader22 + "<lyric><line></lyric>"))},
        {"the wrong key", file("key.rar", lyric_files::image(good, int32_t(good.size()), 0, "wrongkey"))},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(manager.getXMLData(r.path), "") << r.why;

    // The largest document accepted, and the longest path.
    const std::string fits = kHeader22 + "<lyric>" + std::string(100000 - 48 - 1 - 7 - 18, ' ') + "</lyric></RsLyric>";
    // 48 bytes of declaration and root, 7 for the opening lyric tag, 99,926 spaces and 18 for the
    // closing tags make a document of 99,999 bytes.
    EXPECT_NE(manager.getXMLData(file("fits.rar", lyric_files::image(fits))), "");
    // The 1 is the slash between directory and name, which brings the whole path to 199 bytes.
    const fs::path longest = m_dir / std::string(199 - m_dir.string().size() - 1, 'q');
    lyric_files::write(longest, lyric_files::image(good));
    EXPECT_NE(manager.getXMLData(longest.string()), "");
}

// getXMLString() keeps the 22 header bytes that getXMLData() replaces. It also tells two failures
// apart: a missing file gives the empty text, bytes that are not UTF-8 give nullopt.
TEST_F(LyricFileTest, XmlStringIsTheWholePlainText)
{
    SongDownloadManager manager;
    const std::string good = kHeader22 + kLyricBody;
    EXPECT_EQ(manager.getXMLString(file("a.rar", lyric_files::image(good))), good);
    EXPECT_EQ(manager.getXMLString((m_dir / "missing.rar").string()), "");
    // The literal is split because a hex escape swallows the hex digits after it, and c and d are
    // such digits. 0xFF occurs in no UTF-8 text.
    EXPECT_EQ(manager.getXMLString(file("b.rar", lyric_files::image("ab\xFF" "cd"))), std::nullopt);
    // The path is read as ASCII only.
    EXPECT_EQ(manager.getXMLString(file("歌.rar", lyric_files::image(good))), "");
    EXPECT_EQ(manager.getZrcString(file("c.rar", lyric_files::image(good))), std::nullopt);
}

// An "at" of 2, 0 or 1 here sets the part for its line and for later lines without one, and puts a
// label of two words in front. Eight lines go in and seven come out: the unlabelled marker is
// recognised although it is split over two words.
TEST(ParseXml, SingerPartsLabelsAndMarkers)
{
    const std::string xml =
        "<RsLyric><lyric>"
        "<line at=\"2\"><word ly=\"她\" b=\"1\" e=\"1.5\"/></line>"
        "<line><word ly=\"也\" b=\"2\" e=\"2.5\"/></line>"
        "<line at=\"0\"><word ly=\"合\" b=\"3\" e=\"3.5\"/></line>"
        "<line at=\"7\"><word ly=\"七\" b=\"4\" e=\"4.5\"/></line>"
        "<line><word ly=\"续\" b=\"5\" e=\"5.5\"/></line>"
        "<line at=\"1\"><word ly=\"录制视频翻唱\" b=\"6\" e=\"6.5\"/></line>"
        "<line><word ly=\"录制视频\" b=\"7\" e=\"7.5\"/><word ly=\"翻唱\" b=\"7.5\" e=\"8\"/></line>"
        "<line><word ly=\"末\" b=\"9\" e=\"9.25\"/><word ly=\"尾\" b=\"9.5\" e=\"10\"/></line>"
        "</lyric></RsLyric>";
    auto& parser = SongFileParser::getInstance();
    const auto lines = parser.parseXml(xml);
    ASSERT_TRUE(lines);
    EXPECT_EQ(parser.startSingTime(), 1000);
    struct Expected {
        int32_t singer;
        const char* text;
        size_t words;
    };
    // "7" keeps part 1 for itself and leaves the current part (0) alone; the
    // labelled marker is shown, the plain one is not.
    const Expected expected[] = {{2, "女：她", 3}, {2, "也", 1}, {0, "合：合", 3}, {1, "七", 1},
                                 {0, "续", 1},     {1, "男：录制视频翻唱", 3}, {1, "末尾", 2}};
    // Stops on a wrong count, since the loop uses the parsed line's index to reach into expected.
    ASSERT_EQ(lines->size(), std::size(expected));
    for (size_t i = 0; i < lines->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*lines)[i].singerType, expected[i].singer);
        EXPECT_EQ((*lines)[i].lineText, expected[i].text);
        EXPECT_EQ((*lines)[i].wordArray.size(), expected[i].words);
    }
    // Label words have no time; the line's words are timed from its first word.
    EXPECT_EQ((*lines)[0].wordArray[0].word, "女");
    EXPECT_EQ((*lines)[0].wordArray[1].word, "：");
    EXPECT_EQ((*lines)[0].wordArray[1].lasttime, 0);
    const LrcLine& last = lines->back();
    EXPECT_EQ(last.starttime, 9000);
    // From the first word's start to the last word's end, 10 - 9 s; the gap between 9.25 and 9.5 s
    // stays inside the line.
    EXPECT_EQ(last.lasttime, 1000);
    EXPECT_EQ(last.wordArray[1].starttime, 500);
    EXPECT_EQ(last.wordArray[1].lasttime, 500);
    // Lines meet: the first ends where the second begins.
    EXPECT_EQ((*lines)[0].lasttime, 1000);
}

// Mismatched tags and empty input both give nullopt, not an empty list. The capture has to exist
// before the parse whose log line it is to hold.
TEST(ParseXml, NotXmlIsNoListAndALogLine)
{
    test_support::LogCapture log;
    EXPECT_EQ(SongFileParser::getInstance().parseXml("<lyric><line></lyric>"), std::nullopt);
    EXPECT_TRUE(log.contains("LoadXml Failed"));
    EXPECT_EQ(SongFileParser::getInstance().parseXml(""), std::nullopt);
}

// XML forbids a reference to an external entity in an attribute value, so a parser may refuse the
// document outright. Both outcomes pass, provided the file's content turns up in no line.
TEST(ParseXml, ExternalEntitiesAndDtdsAreNeverLoaded)
{
    const fs::path secret = fs::temp_directory_path() / ("lyric-secret-" + std::to_string(getpid()));
    std::ofstream(secret) << "SECRET";
    const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE lyric [<!ENTITY x SYSTEM \"file://" + secret.string()
                            + "\">]><lyric><line><word ly=\"&x;\" b=\"1\" e=\"2\"/></line></lyric>";
    const auto lines = SongFileParser::getInstance().parseXml(xml);
    // Removed before the checks, so that a failing one does not leave the file behind.
    fs::remove(secret);
    if (lines) {
        for (const LrcLine& line : *lines)
            EXPECT_EQ(line.lineText.find("SECRET"), std::string::npos);
    }
}

} // namespace
