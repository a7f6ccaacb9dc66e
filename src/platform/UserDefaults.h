// The app's small persistent settings: typed values under text keys, with
// registered fallbacks, kept in memory and written by synchronize() as one
// property list, "Library/Preferences/velmora.plist" under the app home.
// Every member is safe from any thread (the kernel thread reads settings too).
// Secrets do not belong here: they go to the CredentialStore.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class UserDefaults {
public:
    // Reads its file from the app home on first use.
    static UserDefaults& standard();

    // Settings kept in another file (tests, tools).
    explicit UserDefaults(std::filesystem::path file);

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

    // Writes the values atomically when something changed since the last load
    // or write; true when the file holds them afterwards.
    bool synchronize();
    // Drops unsaved changes and reads the file again (another process may
    // have written it).
    void reload();

    std::filesystem::path file() const;

private:
    UserDefaults();
    void ensureLoaded() const;
    void loadLocked() const;
    const nlohmann::json* findLocked(std::string_view key) const;

    mutable std::mutex m_lock;
    std::mutex m_writeLock; // keeps concurrent synchronize() calls in order
    mutable std::filesystem::path m_file;
    mutable bool m_loaded = false;
    mutable nlohmann::json m_values = nlohmann::json::object();
    nlohmann::json m_registered = nlohmann::json::object();
    uint64_t m_generation = 0;      // bumps on every change
    uint64_t m_savedGeneration = 0; // generation the file holds
};

} // namespace platform
