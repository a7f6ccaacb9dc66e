// An app home of its own for a test program: made under the temporary folder
// before its first test and removed at the program's exit, once the
// process-wide objects its cases made have ended: the user store, say, writes
// its last changes into the home as it ends. Installed at static
// initialisation; GoogleTest owns it from then on. A program has one: every
// install returns the first, as every test program links one install of its
// own (PrivateAppHome.cpp) besides any its tests make, and two would each set
// the home in an order static initialisation does not fix.
//
// The home is made in a folder of the process's own, named by its pid, in one
// folder of the user's (TMP/velmora-test-homes-UID/PID-XXXXXX/PREFIX): the
// homes a case moves to beside it (a second device) go with it. A program
// killed before its end (by a parent case, by a run's time limit) cannot
// remove its folder: each program starts by removing those of processes that
// are gone.
#pragma once

#include "platform/AppHome.h"
#include "platform/CredentialStore.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test_support {

class TempAppHome : public ::testing::Environment {
public:
    static const TempAppHome& install(std::string prefix)
    {
        static TempAppHome* const installed =
            static_cast<TempAppHome*>(::testing::AddGlobalTestEnvironment(new TempAppHome(std::move(prefix))));
        return *installed;
    }

    void SetUp() override
    {
        const std::filesystem::path homes =
            std::filesystem::temp_directory_path() / ("velmora-test-homes-" + std::to_string(::getuid()));
        std::error_code ignored;
        std::filesystem::create_directories(homes, ignored);
        removeFoldersOfEndedPrograms(homes);
        std::string pattern = (homes / (std::to_string(::getpid()) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            // No folder of the user's: the home alone, as a folder of its own.
            pattern = (std::filesystem::temp_directory_path() / (m_prefix + "-XXXXXX")).string();
            m_folder = ::mkdtemp(pattern.data());
            m_path = m_folder;
        } else {
            m_folder = pattern;
            m_path = m_folder / m_prefix;
        }
        m_owner = ::getpid();
        platform::AppHome::setHome(m_path);
        // Registered before any case runs, so called after the destructor of
        // every static a case makes.
        removedAtExit() = {m_folder, m_owner};
        std::atexit([] {
            const auto& [folder, owner] = removedAtExit();
            // A forked child that ends through exit leaves its parent's home.
            if (::getpid() != owner)
                return;
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    void TearDown() override
    {
        // A forked child that ends through here leaves its parent's home.
        if (::getpid() != m_owner)
            return;
        // What is still on its way to the disk (and a failed write of the
        // settings, which they try again) lands now, no write fault scripted:
        // an object made before the home (at static initialisation) ends
        // after the folder has gone, and would make it again at its end.
        platform::files::setWriteFaultForTesting(platform::files::WriteFault::None);
        platform::UserDefaults::standard().flush();
        platform::CredentialStore::standard().flush();
        platform::DiskWriter::shared().flush();
    }

    const std::filesystem::path& path() const { return m_path; }
    // The folder removed at the program's exit: the home's, where a case's
    // own home belongs too. Empty before the first case, and in a program
    // given its home ($VELMORA_HOME).
    static std::filesystem::path folder() { return removedAtExit().first; }

private:
    explicit TempAppHome(std::string prefix) : m_prefix(std::move(prefix)) {}

    static std::pair<std::filesystem::path, pid_t>& removedAtExit()
    {
        static auto* const folder = new std::pair<std::filesystem::path, pid_t>();
        return *folder;
    }

    // Folders named "PID-..." whose process is gone; a live process (or one
    // of another user's, which kill may not signal) keeps its own.
    static void removeFoldersOfEndedPrograms(const std::filesystem::path& homes)
    {
        std::error_code ec;
        std::vector<std::filesystem::path> ended;
        for (const auto& entry : std::filesystem::directory_iterator(homes, ec)) {
            const std::string name = entry.path().filename().string();
            pid_t pid = 0;
            const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
            if (error != std::errc() || end == name.data() + name.size() || *end != '-' || pid <= 0
                || pid == ::getpid())
                continue;
            if (::kill(pid, 0) != 0 && errno == ESRCH)
                ended.push_back(entry.path());
        }
        for (const auto& folder : ended)
            std::filesystem::remove_all(folder, ec);
    }

    std::string m_prefix;
    std::filesystem::path m_folder; // removed whole at the end
    std::filesystem::path m_path;
    pid_t m_owner = 0;
};

} // namespace test_support
