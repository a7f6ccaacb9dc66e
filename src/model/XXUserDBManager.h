// The local SQLite store "Documents/XXUSERDB/user.db": users seen by the
// program (name, photo number and sex by id) and downloaded karaoke songs. One
// process-wide instance, open until exit; any thread may call it (one lock
// around each operation), though the screens and the web API's completion
// blocks call it on the main thread. What is read out of a store set aside
// is copied in by a thread of the store's own, which takes the lock for one
// short slice of rows at a time.
#pragma once

#include "foundation/SQLiteDatabase.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class VMUserItem;
class XXMusicObj;
class XXUserDBSalvage;

class XXUserDBManager {
public:
    // The shared store; null while the database cannot be opened. A failure
    // is tried again only once something else stands at the store's place
    // (the folder there taken away, say): until then each call answers null
    // at once, without touching the file or the log again.
    static XXUserDBManager* instance();
    // Opens or creates a store in the given file with both tables; null (and
    // "Could not open db." in the log) when that fails. A file that is no
    // store, a store SQLite's check finds damaged, or a sound database in a
    // plain file whose tables this store cannot use (another schema) is set
    // aside (as "NAME.corrupt") and a fresh store takes its place at once.
    // The users and songs that can still be read from the file set aside are
    // copied into the fresh store afterwards, on a thread of the store's own,
    // a few hundred rows at a time, beside the asks: in id order, up to the
    // first unreadable page and at most 20,000 rows or 16 MB of them; a row
    // the asks stored meanwhile is newer and stays. How far the copy got is
    // kept in "NAME.salvaging", so a copy cut short by a kill goes on at the
    // next launch; the rest stays in the file set aside.
    static std::unique_ptr<XXUserDBManager> init(const std::filesystem::path& file);
    // Documents/XXUSERDB/user.db of the app home.
    static std::filesystem::path defaultFilePath();

    XXUserDBManager(const XXUserDBManager&) = delete;
    XXUserDBManager& operator=(const XXUserDBManager&) = delete;
    ~XXUserDBManager();

    // Users: the name when not empty, the photo number when above 0 and the
    // sex when 0 or 1 are written; other fields keep the stored value (NULL in
    // a new row). Id 0 is never stored. True when the store holds the user's
    // row afterwards; false for id 0 or a failed statement (logged).
    bool updateUser(VMUserItem& user);
    bool insertUser(VMUserItem& user);
    bool updateUser(const std::shared_ptr<VMUserItem>& user) { return user && updateUser(*user); }
    // The users of one list reply, each as updateUser stores him, in one
    // transaction. The number of users whose rows the store holds afterwards
    // (null items and id 0 are skipped; 0 when the transaction failed).
    size_t updateUsers(const std::vector<std::shared_ptr<VMUserItem>>& users);
    bool insertUser(const std::shared_ptr<VMUserItem>& user) { return user && insertUser(*user); }

    // A new user item with the stored name, photo number and sex; null when
    // there is no row.
    std::shared_ptr<VMUserItem> findUserById(int64_t userId);
    // The stored users among the positive ids, in the order asked; ids without
    // a row are left out, an id asked twice answers the same item twice.
    std::vector<std::shared_ptr<VMUserItem>> findUsersByIDArray(const std::vector<int64_t>& ids);
    static std::shared_ptr<VMUserItem> findUserWithArray(const std::vector<std::shared_ptr<VMUserItem>>& users,
        int64_t userId);
    // Copies the stored name, photo number and sex of the logged-in user into
    // him when the store has his row.
    void updateLoginUserInfo();

    // Songs: the name when not empty, the artist and the three addresses when
    // given (as stored, not encoded) are written. Song id 0 is never stored.
    bool updateSong(const XXMusicObj& song);
    bool insertSong(const XXMusicObj& song);
    std::shared_ptr<XXMusicObj> findSongById(int64_t songId);
    // Every stored song in the database's order; nothing when the read fails
    // part-way (logged), never the songs read before the failure as if they
    // were all.
    std::optional<std::vector<std::shared_ptr<XXMusicObj>>> allSongs();

    const std::filesystem::path& path() const { return m_db->path(); }

    // Waits at most `bound` for the copy out of a store set aside to end;
    // true once none runs (over, or left for the next launch to go on
    // with). For whoever must see every row it keeps; the asks never wait.
    bool waitForSalvage(std::chrono::milliseconds bound);

private:
    struct UserRow;

    XXUserDBManager(std::unique_ptr<SQLiteDatabase> db);
    bool prepareStatements();

    enum class Lookup { Found, Missing, Failed };
    // Binds the id and steps once; on Found the statement stands on the row.
    static Lookup stepById(SQLiteStatement& statement, int64_t id);
    Lookup findUserLocked(int64_t userId, UserRow* row);
    Lookup findSongLocked(int64_t songId, XXMusicObj* song);
    static UserRow rowOf(VMUserItem& user);
    bool storeUserLocked(int64_t userId, const UserRow& values);
    bool storeSong(const XXMusicObj& song);

    std::mutex m_lock;
    std::unique_ptr<SQLiteDatabase> m_db;
    std::optional<SQLiteStatement> m_findUser;
    std::optional<SQLiteStatement> m_storeUser;
    std::optional<SQLiteStatement> m_findSong;
    std::optional<SQLiteStatement> m_insertSong;
    std::optional<SQLiteStatement> m_updateSong;
    std::optional<SQLiteStatement> m_allSongs;

    // Last, so that it is stopped before the store it writes into goes.
    std::unique_ptr<XXUserDBSalvage> m_salvage;
};
