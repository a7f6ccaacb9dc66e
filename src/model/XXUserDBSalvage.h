// The copy of what can still be read out of a user store set aside (a file
// that was no store, a damaged one, or one of another schema) into the fresh
// store that took its place. The store owns one: it sets the file aside
// through it and starts it once the fresh store is open; the copy then runs on
// a thread of its own, a few hundred rows at a time under the store's lock.
// How far it got is kept in "NAME.salvaging" beside the store, so a copy cut
// short by a kill goes on at the next launch; a store set aside again before
// then waits there too, and is copied first. Not for reading a sound store:
// the asks never wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

class SQLiteDatabase;
class SQLiteStatement;

class XXUserDBSalvage {
public:
    // The copies a kill cut short, noted beside `store`, are taken up again;
    // one whose file set aside is gone has nothing left to read and is dropped.
    explicit XXUserDBSalvage(std::filesystem::path store);
    // Stops the copy; what it copied stays, the rest is read at the next launch.
    ~XXUserDBSalvage();
    XXUserDBSalvage(const XXUserDBSalvage&) = delete;
    XXUserDBSalvage& operator=(const XXUserDBSalvage&) = delete;

    // Moves the store file aside ("NAME.corrupt", never over an earlier copy)
    // with its journals, so no stale journal is replayed into a fresh store,
    // and notes the copy pending under the name it moves to before it moves:
    // a kill between the two leaves either the file in its place or the copy
    // to go on with. False when the file could not be moved.
    bool setAside(const char* why);
    // Starts copying into `db`, writing under `lock`, when a copy is pending.
    // Both outlive this object (the store declares it last).
    void start(SQLiteDatabase& db, std::mutex& lock);
    // Waits at most `bound` for the copy to end; true once none runs (over,
    // or left for the next launch to go on with).
    bool wait(std::chrono::milliseconds bound);

private:
    struct Progress;

    void run(std::stop_token stop, SQLiteDatabase& db, std::mutex& lock);
    // False when a slice could not be written.
    bool copy(std::stop_token stop, Progress& progress, SQLiteDatabase& db, std::mutex& lock,
              std::optional<SQLiteStatement> (&writing)[2]);
    bool saveMarker();

    std::filesystem::path m_store;
    std::filesystem::path m_marker;
    // Newest first; the first one is copied.
    std::vector<Progress> m_pending;

    std::mutex m_runningLock;
    std::condition_variable m_ended;
    bool m_running = false;
    // Last, so that it is stopped before what it reads goes.
    std::jthread m_thread;
};
