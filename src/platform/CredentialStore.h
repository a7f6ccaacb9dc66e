// Secrets of the app (passwords, login tokens) kept apart from the settings in
// one owner-only (mode 0600) file, "Library/Credentials.plist" under the app
// home, rewritten atomically on every change. A file that cannot be parsed is
// kept aside (Credentials.plist.corrupt, .corrupt.2, ...) and logged; while the
// file exists but cannot be read (permissions), nothing is written over it.
// Safe from any thread. Nothing here logs or prints a secret.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class CredentialStore {
public:
    static CredentialStore& standard();

    // A store in another file (tests).
    explicit CredentialStore(std::filesystem::path file);

    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // True when the secret is on disk afterwards; false while the file cannot
    // be read.
    bool set(std::string_view key, std::string_view secret);
    std::optional<std::string> get(std::string_view key);
    // True when the key is gone from disk afterwards (also when it was absent).
    bool remove(std::string_view key);

    std::filesystem::path file() const;

private:
    CredentialStore();
    void loadLocked();
    bool saveLocked(const std::map<std::string, std::string>& entries);
    void setAsideLocked(const char* reason);

    mutable std::mutex m_lock;
    mutable std::filesystem::path m_file;
    std::map<std::string, std::string> m_entries;
    bool m_loaded = false;
    bool m_blocked = false; // the file exists but cannot be read now
};

} // namespace platform
