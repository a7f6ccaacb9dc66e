// The song item's address getters: the file name escaped, the rest as stored.
#include "model/XXMusicObj.h"

#include <gtest/gtest.h>

namespace {

TEST(MusicObj, GettersEscapeOnlyTheLastPathComponent)
{
    struct Row {
        std::optional<std::string> stored;
        std::optional<std::string> read;
        const char* why;
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt, "nothing stored reads as nothing"},
        {"http://h/a b/song.mp3", "http://h/a b/song.mp3", "folders are left alone"},
        {"http://h/songs/我的歌.mp3", "http://h/songs/%E6%88%91%E7%9A%84%E6%AD%8C.mp3", "UTF-8 file name"},
        {"http://h/s/a b%.mdm", "http://h/s/a%20b%25.mdm", "blank and per cent in the name"},
        {"http://h/s/", "http://h/s/", "no file name"},
        {"plain name.rar", "plain%20name.rar", "no slash at all"},
    };
    for (const Row& row : rows) {
        XXMusicObj song;
        song.setSongurl(row.stored);
        song.setMusicurl(row.stored);
        song.setDat(row.stored);
        EXPECT_EQ(song.songurl(), row.read) << row.why;
        EXPECT_EQ(song.musicurl(), row.read) << row.why;
        EXPECT_EQ(song.dat(), row.read) << row.why;
        EXPECT_EQ(song.songurlNoDecode(), row.stored) << row.why;
    }
}

} // namespace
