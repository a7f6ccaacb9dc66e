// The song search against the demo world's song service: the signed request,
// the reply deciphered into records in order, and every failure answered as
// "nothing found" on the main thread. OpenSSL's own enc program makes the
// known reply the decoder must read.
#include "karaoke/search/XXGeciDecoder.h"

#include "peers/HttpPeer.h"
#include "peers/MediaTools.h"
#include "peers/ServiceRoutes.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "support/TempAppHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

const test_support::TempAppHome& gHome = test_support::TempAppHome::install("velmora-song-search");

// Two lowercase digits a byte. Reading through unsigned char matters: as a negative char, 0xe6
// would widen to ffffffe6 and be cut to "ff" by the three-byte buffer, which holds two digits and
// the terminator.
std::string hex(std::string_view bytes)
{
    std::string out;
    char pair[3];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

std::vector<uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

// `openssl enc -aes-256-cbc -K … -iv … -a -A` over the text: the reply as an
// independent encoder writes it.
std::string opensslReply(const std::string& plain)
{
    // mkstemp writes the chosen name over the six X's, so this has to be a writable array, and
    // from then on pattern is the file's path for both the tool and the removal.
    char pattern[] = "/tmp/velmora-song-plain-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0)
        return {};
    const bool written = ::write(fd, plain.data(), plain.size()) == ssize_t(plain.size());
    ::close(fd);
    // -K and -iv take hex and use the key as it is, with no password step and no salt header
    // before the cipher. -a -A gives Base64 on one line without a break, which lets a test compare
    // the output as a whole string.
    const auto result = written ? peers::runTool({"openssl", "enc", "-aes-256-cbc", "-K", hex(peers::kSongSearchKey),
                                                  "-iv", hex(peers::kSongSearchIv), "-a", "-A", "-in", pattern})
                                : peers::ToolResult{};
    std::remove(pattern);
    // Empty stands for any failure here, so callers assert that the reply is not empty before they
    // use it.
    return result.exitCode == 0 ? result.output : std::string();
}

// A Base64 encoder kept apart from the code under test. It takes three bytes at a time as one
// 24-bit number and cuts that into four six-bit indexes: "abc" is 0x616263, giving 24, 22, 9 and
// 35, so "YWJj".
std::string b64(const std::string& text)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        size_t i = 0;
        for (; i + 2 < text.size(); i += 3) {
            const uint32_t v = uint8_t(text[i]) << 16 | uint8_t(text[i + 1]) << 8 | uint8_t(text[i + 2]);
            for (int s = 18; s >= 0; s -= 6)
                out += alphabet[(v >> s) & 63];
        }
        // One or two bytes are left over. One gives two letters and two pads ("a" becomes "YQ=="),
        // two give three letters and one pad; a multiple of three, or an empty text, adds nothing.
        if (i < text.size()) {
            uint32_t v = uint8_t(text[i]) << 16;
            if (i + 1 < text.size())
                v |= uint8_t(text[i + 1]) << 8;
            out += alphabet[(v >> 18) & 63];
            out += alphabet[(v >> 12) & 63];
            out += i + 1 < text.size() ? alphabet[(v >> 6) & 63] : '=';
            out += '=';
        }
    return out;
}

class SongSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        peers::HttpPeerRouteTable table;
        peers::addSongRoutes(table, nullptr);
        peer.serve(table);
        platform::UserDefaults::standard().set("VMSongSearchHost", "127.0.0.1:" + std::to_string(peer.port()));
    }
    // The setting is process-wide while the peer goes with the fixture, so it must not be left
    // pointing at a port that no longer answers.
    void TearDown() override { platform::UserDefaults::standard().removeObjectForKey("VMSongSearchHost"); }

    // called keeps a callback that never came apart from one that reported nothing found, since
    // found is false in both.
    struct Answer {
        bool called = false;
        bool found = false;
        bool onMain = false;
        XXGeciDecoder::MusicList list;
    };
    // Turns the callback into a return value by running the main loop until it has fired, for up
    // to 20 seconds. A time-out is recorded as a failure and the untouched answer is returned, so
    // the test carries on.
    Answer search(const std::string& word, int32_t page)
    {
        Answer answer;
        decoder.searchMusicWithName(word, page,
                                    platform::sessionFree([&](bool found, const XXGeciDecoder::MusicList& list) {
                                        answer = { true, found, platform::MainLoop::main().isMainThread(), list };
                                    }));
        EXPECT_TRUE(platform::MainLoop::main().runUntil([&] { return answer.called; }, std::chrono::seconds(20)));
        return answer;
    }

    peers::HttpPeer peer;
    XXGeciDecoder decoder;
};

TEST_F(SongSearch, ThePageRequestIsSignedOverTheAddressWithTheEncodedKeyword)
{
    const Answer answer = search("歌", 2);
    ASSERT_TRUE(answer.called);
    EXPECT_TRUE(answer.onMain);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string query = requests[0].query;
    const std::string signedPart = "begin=2&num=30&keyword=%E6%AD%8C&ip=::1";
    // The 8 is the length of "&secret=", so what follows it is the signature and nothing else.
    ASSERT_EQ(query.substr(0, signedPart.size() + 8), signedPart + "&secret=");
    const std::string address = "http://127.0.0.1:" + std::to_string(peer.port()) + "/V10/Song/Search?" + signedPart;
    // The digest covers the prefix followed by the full address up to, but without, the secret
    // parameter.
    EXPECT_EQ(query.substr(signedPart.size() + 8), peers::md5Hex(peers::kSongSearchPrefix + address));
    // The peer checked the secret too and answered the rest of the page.
    EXPECT_TRUE(answer.found);
    // With 30 records a page, page 2 starts at the 31st; two records mean that 32 songs match.
    ASSERT_EQ(answer.list.size(), 2u);
    EXPECT_EQ(answer.list[0]->name, "情歌 31");
    EXPECT_EQ(answer.list[1]->name, "情歌 32");
}

TEST_F(SongSearch, AFullPageGivesThirtyRecordsInReplyOrder)
{
    const Answer answer = search("歌", 1);
    ASSERT_TRUE(answer.found);
    ASSERT_EQ(answer.list.size(), 30u);
    for (size_t i = 0; i < answer.list.size(); ++i) {
        const auto& song = *answer.list[i];
        EXPECT_EQ(song.name, "情歌 " + std::to_string(i + 1));
        EXPECT_EQ(song.artist, "歌手 " + std::to_string(i + 1));
        // Ids run on from 106, so the thirty records end at 135 and a swapped or missing record
        // shows here as well as in the name.
        EXPECT_EQ(song.songid, int64_t(106 + i));
        const std::string folder = "http://127.0.0.1:" + std::to_string(peer.port()) + "/songs/" +
                                   std::to_string(106 + i) + "/";
        // The NoDecode getter gives the address with its plain space, while the getters checked
        // after it give the space as %20.
        EXPECT_EQ(song.musicurlNoDecode(), folder + "my song.mp3");
        EXPECT_EQ(song.musicurl(), folder + "my%20song.mp3");
        EXPECT_EQ(song.dat(), folder + "my%20song.mdm");
        EXPECT_EQ(song.songurl(), folder + "vocal%20take.mp3");
    }
}

TEST_F(SongSearch, FailuresAnswerNothingFoundOnTheMainThread)
{
    struct Row {
        peers::HttpPeerReply reply;
        const char* why;
    };
    // The rows fail at later and later stages: the status, the deciphering, the JSON parse, then a
    // result that is absent, empty or of the wrong type.
    const Row rows[] = {
        {peers::HttpPeerReply::text("", "text/plain", 500), "server error without body"},
        {peers::HttpPeerReply::text("oops", "text/plain", 404), "not found with a body"},
        {peers::HttpPeerReply::text("not base64 of a cipher!!", "text/plain"), "undecipherable body"},
        {peers::HttpPeerReply::text(peers::songReplyCipher("not json"), "text/plain"), "deciphers to no JSON"},
        {peers::HttpPeerReply::text(peers::songReplyCipher(R"({"code":0})"), "text/plain"), "no result"},
        {peers::HttpPeerReply::text(peers::songReplyCipher(R"({"result":[]})"), "text/plain"), "empty result"},
        {peers::HttpPeerReply::text(peers::songReplyCipher(R"({"result":{"songid":1}})"), "text/plain"),
         "result is no list"},
    };
    for (const Row& row : rows) {
        peer.route("GET", "/V10/Song/Search", row.reply);
        const Answer answer = search("x", 1);
        EXPECT_TRUE(answer.called) << row.why;
        EXPECT_TRUE(answer.onMain) << row.why;
        EXPECT_FALSE(answer.found) << row.why;
        EXPECT_TRUE(answer.list.empty()) << row.why;
    }

    // A refused connection answers the same.
    peer.fail("GET", "/V10/Song/Search", peers::HttpPeerFailure::Refused);
    const Answer refused = search("x", 1);
    EXPECT_TRUE(refused.called);
    EXPECT_FALSE(refused.found);
}

TEST(SongReply, AReplyMadeByOpensslEncIsReadIntoRecords)
{
    // The text fields are Base64 inside the JSON, and the whole is then enciphered and encoded
    // once more. The first record has its id as a string and an extra field; the second has a
    // numeric id, a null name and no addresses.
    const std::string plain = R"({"result":[)"
                              R"({"songid":"123","name":")" + b64("晴天") + R"(","artist":")" + b64("周杰伦") +
                              R"(","songurl":")" + b64("http://h/a/v.mp3") + R"(","musicurl":")" +
                              b64("http://h/a/my song.mp3") + R"(","dat":")" + b64("http://h/a/s.mdm") +
                              R"(","extra":7},)"
                              R"({"songid":77,"name":null,"artist":5}]})";
    const std::string reply = opensslReply(plain);
    ASSERT_FALSE(reply.empty()) << "openssl enc did not run";

    EXPECT_EQ(XXGeciDecoder::deCodeWithData(bytesOf(reply)), plain);
    const auto list = XXGeciDecoder::musicListWithData(bytesOf(reply));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->songid, 123);
    EXPECT_EQ(list[0]->name, "晴天");
    EXPECT_EQ(list[0]->artist, "周杰伦");
    EXPECT_EQ(list[0]->musicurl(), "http://h/a/my%20song.mp3");
    EXPECT_EQ(list[0]->datNoDecode(), std::optional<std::string>("http://h/a/s.mdm"));
    // A number id, and fields that are no text, read as empty.
    EXPECT_EQ(list[1]->songid, 77);
    EXPECT_EQ(list[1]->name, "");
    EXPECT_EQ(list[1]->artist, "");
    EXPECT_EQ(list[1]->musicurl(), "");
}

TEST(SongReply, Base64SkipsForeignBytesAndStopsAtTheFirstPad)
{
    struct Row {
        nlohmann::json value;
        std::string text;
        const char* why;
    };
    // For the third row, reading on past the pad would give "aabc". In the fourth, dropping the
    // star, the quote and the space leaves "YWJj", which is "abc".
    const Row rows[] = {
        {"5pm05aSp", "晴天", "plain Base64"},
        {"5pm0\n5aSp", "晴天", "a line break is skipped"},
        {"YQ==YWJj", "a", "decoding stops at the first pad"},
        {"Y*W\"J j", "abc", "foreign bytes are skipped"},
        {42, "", "a number is no text"},
        {nullptr, "", "null"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(XXGeciDecoder::base64ObjectForKey("k", {{"k", row.value}}), row.text) << row.why;
    EXPECT_EQ(XXGeciDecoder::base64ObjectForKey("k", nlohmann::json::array()), "");
}

TEST(SongReply, AesAgreesWithOpensslAndRefusesBadInput)
{
    // Thirty bytes, so the second 16-byte block is not full and two bytes of padding bring the
    // cipher to 32.
    const std::string plain = "sixteen byte blk and some more";
    const std::string reply = opensslReply(plain);
    ASSERT_FALSE(reply.empty());
    const auto iv = bytesOf(peers::kSongSearchIv);
    const auto cipher = XXGeciDecoder::AES256EncryptWithKey(peers::kSongSearchKey, bytesOf(plain), iv);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), 32u);
    // Ours enciphers as OpenSSL's enc program does.
    EXPECT_EQ(b64(std::string(cipher->begin(), cipher->end())), reply);
    const auto back = XXGeciDecoder::AES256DecryptWithKey(peers::kSongSearchKey, *cipher, iv);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);

    // Five bytes are not a whole number of 16-byte blocks, and the eight-byte IV in the next check
    // is half the length AES needs.
    EXPECT_FALSE(XXGeciDecoder::AES256DecryptWithKey(peers::kSongSearchKey, bytesOf("short"), iv));
    EXPECT_FALSE(XXGeciDecoder::AES256DecryptWithKey(peers::kSongSearchKey, *cipher, bytesOf("short iv")));
    EXPECT_FALSE(XXGeciDecoder::deCodeWithData(bytesOf("")));
}

} // namespace
