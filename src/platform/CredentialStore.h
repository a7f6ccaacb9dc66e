// Secrets of the app (passwords, login tokens) kept apart from the settings in
// one owner-only (mode 0600) file, "Library/Credentials.plist" under the app
// home, rewritten atomically with every change by the app's DiskWriter, so
// no caller waits for the disk; what is set is read back at once on every
// thread. A file that cannot be parsed is
// kept aside (Credentials.plist.corrupt, .corrupt.2, ...) and logged; while the
// file exists but cannot be read (permissions), nothing is written over it.
// The standard store follows the home: asked after it was set again (a
// test's home, the shell's next case), it reads the new home's file, what it
// held staying with the file of the home before.
// Safe from any thread. Nothing here logs or prints a secret.
#pragma once

#include "platform/HomeFollower.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class CredentialStore {
public:
    static CredentialStore& standard();

    // A store in another file (tests).
    explicit CredentialStore(std::filesystem::path file);
    // Flushes.
    ~CredentialStore();

    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // True when the secret is kept and on its way to the disk; false while
    // the file cannot be read (nothing changes then), or when the last write
    // of the file failed: that is logged once, the secrets stay in memory,
    // and the next change or flush() writes them all again.
    bool set(std::string_view key, std::string_view secret);
    std::optional<std::string> get(std::string_view key);
    // As set(); also true when the key was absent.
    bool remove(std::string_view key);
    // Waits until every change is on disk (trying a failed write once more);
    // true when the file then holds them. The app's exit flushes.
    bool flush();

    std::filesystem::path file() const;

private:
    CredentialStore();
    // Following the home: once it was set again, the secrets are read from
    // the new home's file.
    void followHomeLocked() const;
    void loadLocked();
    void saveLocked();
    void setAsideLocked(const char* reason);

    mutable std::mutex m_lock;
    mutable std::filesystem::path m_file;
    const bool m_followsHome = false; // the standard store
    mutable HomeFollower m_home;
    mutable uint64_t m_fileStint = 0; // bumps when m_file changes: older writes answer for another file
    mutable std::vector<std::filesystem::path> m_leftFiles; // of homes before, with copies on their way
    mutable std::map<std::string, std::string> m_entries;
    mutable bool m_loaded = false;
    mutable bool m_blocked = false; // the file exists but cannot be read now
    mutable bool m_handed = false; // a copy was handed to the writer
    mutable bool m_lastWriteFailed = false;
    mutable bool m_failureLogged = false;
};

} // namespace platform
