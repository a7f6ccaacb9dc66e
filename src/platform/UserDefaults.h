// The app's small persistent settings: typed values under text keys, with
// registered fallbacks, kept in memory and written by synchronize() as one
// property list, "Library/Preferences/velmora.plist" under the app home.
// The standard settings follow the home: asked after it was set again (a
// test's home, the shell's next case), they hand what they hold on to the
// file of the home before and read the new home's own; the registered
// fallbacks stay.
// Every member is safe from any thread: the main thread sets and syncs most
// settings, the kernel thread and the network's callbacks read them. A value
// set is read back at once on every thread; the disk is written by the
// app's DiskWriter, because a sync of the disk can hold its caller for half a
// second.
// Secrets do not belong here: they go to the CredentialStore.
#pragma once

#include "platform/HomeFollower.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class UserDefaults {
public:
    // Reads its file from the app home on first use, and again once the home
    // was set again.
    static UserDefaults& standard();

    // Settings kept in another file (tests, tools).
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Numbers and booleans convert into each other (any non-zero number is
    // true); absent keys and values of another kind read as false, 0 or empty.
    bool boolForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::string stringForKey(std::string_view key) const;
    std::optional<std::chrono::system_clock::time_point> dateForKey(std::string_view key) const;
    // Null when absent or not of that kind.
    nlohmann::json arrayForKey(std::string_view key) const;
    nlohmann::json dictionaryForKey(std::string_view key) const;
    // Any value, dates and data in PropertyList's tagged form; null when absent.
    nlohmann::json objectForKey(std::string_view key) const;

    void set(std::string_view key, bool value);
    void set(std::string_view key, int64_t value);
    void set(std::string_view key, int value);
    void set(std::string_view key, double value);
    void set(std::string_view key, std::string value);
    void set(std::string_view key, const char* value);
    void set(std::string_view key, std::chrono::system_clock::time_point value);
    // A null value removes the key. Values holding null further down are
    // refused (a property list cannot hold them); the call then changes nothing.
    void set(std::string_view key, const nlohmann::json& value);
    void removeObjectForKey(std::string_view key);

    // Fallbacks for absent keys; never written to the file.
    void registerDefaults(const nlohmann::json& dict);

    // Takes a copy of the values when something changed since the last load
    // or copy, and hands it to the writer, which replaces the file with it
    // atomically and returns at once. Copies taken faster than the disk takes
    // them are written as the latest one only, never out of order. False when
    // the last write failed: the failure is logged once, the values stay in
    // memory, and the next synchronize() (or flush()) writes them again.
    bool synchronize();
    // Hands over what changed since the last copy, synchronized or not, and
    // waits until the writer has written every copy (trying a failed one once
    // more); true only when the file then holds every value set. The
    // destructor and the app's exit flush, so no change is lost.
    bool flush();
    // A file that is there but cannot be read for now (no descriptor left,
    // an I/O error, a permission) is neither set aside nor written over: its
    // keys read as absent, each read tries again, changes made meanwhile are
    // kept in memory and laid over the file once it is read, and
    // synchronize() and flush() answer false until then (logged once).
    //
    // Drops unsaved changes and reads the file again (another process may
    // have written it), once the writer is done.
    void reload();

    std::filesystem::path file() const;

private:
    UserDefaults();
    // Following the home: once it was set again, what was set goes to the
    // file of the home before and the values are read from the new one.
    void followHomeLocked() const;
    void ensureLoaded() const;
    void loadLocked() const;
    void keepChangeLocked(std::string_view key, const nlohmann::json& value);
    const nlohmann::json* findLocked(std::string_view key) const;
    void handToWriterLocked() const;
    void waitForWriterLocked(std::unique_lock<std::mutex>& lock);

    const bool m_followsHome = false; // the standard settings
    mutable std::mutex m_lock;
    mutable std::filesystem::path m_file;
    mutable HomeFollower m_home; // the standard settings' file
    mutable uint64_t m_fileStint = 0; // bumps when m_file changes: older writes answer for another file
    mutable std::vector<std::filesystem::path> m_leftFiles; // of homes before, with copies on their way
    mutable bool m_loaded = false;
    mutable nlohmann::json m_values = nlohmann::json::object();
    nlohmann::json m_registered = nlohmann::json::object();
    uint64_t m_generation = 0;               // bumps on every change
    mutable uint64_t m_handedGeneration = 0; // generation of the last copy handed to the writer
    mutable uint64_t m_savedGeneration = 0;  // generation the file holds
    mutable bool m_lastWriteFailed = false;
    mutable bool m_writeOwed = false; // a synchronize() was refused while the file could not be read
    mutable bool m_failureLogged = false;
    mutable bool m_unreadable = false;        // the file is there but could not be read
    mutable bool m_unreadableLogged = false;
    // Changes made while the file was unreadable, null for a removal: laid
    // over what it holds once it is read.
    mutable nlohmann::json m_changedWhileUnreadable = nlohmann::json::object();
};

} // namespace platform
