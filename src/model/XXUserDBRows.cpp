#include "model/XXUserDBRows.h"

namespace userdb {

namespace {

std::optional<std::string> nonEmpty(const std::optional<std::string>& text)
{
    return text && !text->empty() ? text : std::nullopt;
}

// The song rules, for the row the writer writes and the row reads see until
// then. Over a stored row: the name when not empty, the artist and the
// addresses whenever given (an empty one too), and nothing written when none
// is; a new row leaves empty texts out.
bool givesNothing(const XXMusicObj& given)
{
    return !nonEmpty(given.name) && !given.artist && !given.songurlNoDecode() && !given.musicurlNoDecode()
        && !given.datNoDecode();
}

void takeGivenSong(XXMusicObj& row, const XXMusicObj& given)
{
    if (auto name = nonEmpty(given.name))
        row.name = std::move(name);
    if (given.artist)
        row.artist = given.artist;
    if (given.songurlNoDecode())
        row.setSongurl(given.songurlNoDecode());
    if (given.musicurlNoDecode())
        row.setMusicurl(given.musicurlNoDecode());
    if (given.datNoDecode())
        row.setDat(given.datNoDecode());
}

} // namespace

bool ranToEnd(SQLiteStatement& statement)
{
    return statement.step() == SQLiteStatement::Result::Done;
}

std::optional<XXMusicObj> songAfter(const std::optional<XXMusicObj>& stored, const XXMusicObj& given)
{
    if (stored) {
        if (givesNothing(given))
            return std::nullopt;
        XXMusicObj row = *stored;
        takeGivenSong(row, given);
        return row;
    }
    XXMusicObj row;
    row.songid = given.songid;
    row.name = nonEmpty(given.name);
    row.artist = nonEmpty(given.artist);
    row.setSongurl(nonEmpty(given.songurlNoDecode()));
    row.setMusicurl(nonEmpty(given.musicurlNoDecode()));
    row.setDat(nonEmpty(given.datNoDecode()));
    return row;
}

Lookup stepById(SQLiteStatement& statement, int64_t id)
{
    if (!statement.bindInt64(1, id))
        return Lookup::Failed;
    switch (statement.step()) {
    case SQLiteStatement::Result::Done:
        return Lookup::Missing;
    case SQLiteStatement::Result::Error:
        return Lookup::Failed;
    case SQLiteStatement::Result::Row:
        break;
    }
    return Lookup::Found;
}

Lookup findSongIn(SQLiteStatement& statement, int64_t songId, XXMusicObj* song)
{
    Running running(statement);
    const Lookup lookup = stepById(statement, songId);
    if (lookup == Lookup::Found && song) {
        song->songid = songId;
        song->name = statement.stringForColumn(0);
        song->artist = statement.stringForColumn(1);
        song->setSongurl(statement.stringForColumn(2));
        song->setMusicurl(statement.stringForColumn(3));
        song->setDat(statement.stringForColumn(4));
    }
    return lookup;
}

} // namespace userdb
