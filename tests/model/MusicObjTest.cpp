// The song record's address getters: the forms under which its files are
// downloaded and named on disk.
#include "model/XXMusicObj.h"

#include "foundation/XXDownLoadManager.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(MusicObj, SongURLEncodeRebuildsTheAddressWithItsLastComponentEncoded)
{
    struct Row {
        // Optional, so that an address never stored can be told from an empty one; both encode to
        // empty text.
        std::optional<std::string> in;
        std::string out;
        const char* why;
    };
    // The address is split at its slashes, the last component loses its extension and is
    // percent-encoded, and the extension is put back. For x.mp3.mp3 the extension is mp3, removing
    // each ".mp3" leaves x, and the result is x.mp3. Encoding isn't idempotent: the % of an
    // escaped name becomes %25.
    const Row rows[] = {
        {"http://host/dir/my song.mp3", "http://host/dir/my%20song.mp3", "a blank in the file name"},
        {"http://host/a/%E6%AD%8C.mp3", "http://host/a/%25E6%25AD%258C.mp3", "an escaped name is escaped again"},
        {"http://host/a/x.mp3.mp3", "http://host/a/x.mp3", "every .ext leaves the base name"},
        {"http://host/a/readme", "http://host/a/readme.", "no extension gives a trailing dot"},
        {"http://host/a/v1.2", "http://host/a/v1.2", "the last dot starts the extension"},
        {"http://host/a/b.c.d", "http://host/a/b.c.d", "dots before the extension stay"},
        {"http://host//a///b.rar", "http://host/a/b.rar", "runs of slashes collapse"},
        {"http://host/a b/歌.mdm", "http://host/a b/%E6%AD%8C.mdm", "folders stay, UTF-8 name encoded"},
        {"http://host/a/x~y-z_w+q.mp3", "http://host/a/x~y-z_w%2Bq.mp3", "unreserved bytes stay, '+' does not"},
        {"plain name.rar", "plain%20name.rar", "a bare file name"},
        {"http://host/dir/", "http://host/dir.", "a trailing slash makes the folder the last component"},
        {"", "", "empty text"},
        {"///", "", "no component"},
        {std::nullopt, "", "nothing stored"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(XXMusicObj::songURLEncode(row.in), row.out) << row.why;
}

TEST(MusicObj, EncodedGettersAnswerEmptyTextAndNoDecodeOnesNothingWhenUnset)
{
    XXMusicObj song;
    EXPECT_EQ(song.songurl(), "");
    EXPECT_EQ(song.musicurl(), "");
    EXPECT_EQ(song.dat(), "");
    // The undecorated getter keeps "never set" visible as nullopt, while the encoding getters
    // above flatten it to empty text.
    EXPECT_EQ(song.datNoDecode(), std::nullopt);

    song.setSongurl("http://h/a/v ocal.mp3");
    song.setMusicurl("http://h/a/my song.mp3");
    song.setDat("http://h/a/my song.mdm");
    EXPECT_EQ(song.songurl(), "http://h/a/v%20ocal.mp3");
    EXPECT_EQ(song.musicurl(), "http://h/a/my%20song.mp3");
    EXPECT_EQ(song.dat(), "http://h/a/my%20song.mdm");
    EXPECT_EQ(song.musicurlNoDecode(), std::optional<std::string>("http://h/a/my song.mp3"));

    // Two records of one stored address meet the same file.
    XXMusicObj again;
    // The raw address has to be handed on. Passing the encoded one would escape it a second time,
    // my%20song becoming my%2520song, and the record would point to a different file.
    again.setMusicurl(song.musicurlNoDecode());
    EXPECT_EQ(again.musicurl(), song.musicurl());
}

TEST(MusicObj, AFileIsCachedUnderTheMd5OfItsEncodedAddress)
{
    XXMusicObj song;
    song.setMusicurl("http://h/a/my song.mp3");
    // Written out by hand and hashed independently below, so the test doesn't lean on the encoder
    // for its expected value.
    const std::string encoded = "http://h/a/my%20song.mp3";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(encoded.data(), encoded.size(), digest, &length, EVP_md5(), nullptr), 1);
    // An MD5 digest has 16 bytes of two hex digits each, plus the closing zero. Each snprintf
    // writes two digits and a zero that the next round overwrites.
    char hex[2 * 16 + 1];
    for (unsigned i = 0; i < length; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);

    XXDownLoadManager manager;
    const std::string path = manager.localPathWithNetUrl(song.musicurl());
    // The folder, the hash and the extension are joined with nothing in between; the extension of
    // the address survives on disk.
    EXPECT_EQ(path, manager.getLocalPath() + hex + ".mp3");
    EXPECT_NE(path.find("/XXDownLoadPath/"), std::string::npos);
}

} // namespace
