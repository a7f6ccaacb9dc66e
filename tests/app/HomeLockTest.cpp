// One client per app home: the velmora program started while another one runs
// on the same home says which process has it and stops without changing a
// file there; a client on another home (--home, VELMORA_HOME) runs beside it.
#include "peers/ChildProcess.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using test_support::readFile;
namespace fs = std::filesystem;

namespace {

struct LockOutcome {
    int exitCode = -1;
    std::string err;
};

// Runs the program to its end with `environment` (NAME=value words) and the
// arguments; no terminal input.
LockOutcome runVelmora(const std::string& environment, const std::string& arguments, const fs::path& scratch)
{
    const fs::path err = scratch / "err";
    const std::string command = "env -u VELMORA_HOME " + environment + " timeout 60 '" VELMORA_PROGRAM "' " + arguments
        + " </dev/null >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(err)};
}

// Every entry under the folder with its size and change time: what a process
// that touched the home would alter.
std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        found[entry.path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "."
            + std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_nsec);
    }
    return found;
}

// Whether the process has `file` open, as its descriptors under /proc say.
bool hasOpen(const std::string& pid, const fs::path& file)
{
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + pid + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec) == file)
            return true;
    return false;
}

class HomeLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("velmora-homelock-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }
    fs::path m_root;
};

} // namespace

TEST_F(HomeLock, ASecondClientOnAHomeInUseNamesItsOwnerAndLeavesTheHomeAlone)
{
    const fs::path home = m_root / "home";
    // The first client reads its script from a pipe that the test holds
    // open: it runs until told to quit.
    const fs::path script = m_root / "script";
    ASSERT_EQ(::mkfifo(script.c_str(), 0600), 0);
    const int writer = ::open(script.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    peers::ChildProcess first;
    ASSERT_TRUE(first.start({"env", "-u", "VELMORA_HOME", VELMORA_PROGRAM, "--home", home.string(), "--script",
                             script.string()},
                            m_root / "first.log"))
        << first.error();
    const std::string pid = std::to_string(first.pid());
    ASSERT_TRUE(test_support::pollUntil([&] { return readFile(home / "velmora.lock") == pid + "\n"; },
                                        std::chrono::seconds(60)))
        << "the first client never took its home; its log:\n" << readFile(m_root / "first.log");
    // Once it reads its commands it has done all its start-up writes: from
    // then on the home stays as it is until the script says more.
    ASSERT_TRUE(test_support::pollUntil([&] { return hasOpen(pid, script); }, std::chrono::seconds(60)))
        << readFile(m_root / "first.log");
    const auto before = contents(home);

    const LockOutcome second = runVelmora("", "--home '" + home.string() + "'", m_root);
    EXPECT_NE(second.exitCode, 0);
    EXPECT_NE(second.err.find("is in use by velmora process " + pid), std::string::npos) << second.err;
    EXPECT_EQ(contents(home), before) << "the second client changed the home";
    // Named by the environment as well: the same home, the same answer.
    const LockOutcome byEnvironment = runVelmora("VELMORA_HOME='" + home.string() + "'", "", m_root);
    EXPECT_NE(byEnvironment.exitCode, 0);
    EXPECT_NE(byEnvironment.err.find("process " + pid), std::string::npos) << byEnvironment.err;
    EXPECT_EQ(contents(home), before);

    // Other homes run beside it, however named.
    const LockOutcome other = runVelmora("", "--script /dev/null --home '" + (m_root / "other").string() + "'", m_root);
    EXPECT_EQ(other.exitCode, 0) << other.err;
    const LockOutcome otherByEnvironment =
        runVelmora("VELMORA_HOME='" + (m_root / "third").string() + "'", "--script /dev/null", m_root);
    EXPECT_EQ(otherByEnvironment.exitCode, 0) << otherByEnvironment.err;

    // The first goes on as if nothing happened, and ends of itself when told.
    ASSERT_TRUE(first.running());
    const std::string quit = "quit\n";
    EXPECT_EQ(::write(writer, quit.data(), quit.size()), ssize_t(quit.size()));
    ::close(writer);
    ASSERT_TRUE(first.wait(std::chrono::seconds(60)));
    EXPECT_TRUE(WIFEXITED(first.exitStatus()) && WEXITSTATUS(first.exitStatus()) == 0)
        << readFile(m_root / "first.log");

    // Once it has ended, the home is free again.
    const LockOutcome after = runVelmora("", "--script /dev/null --home '" + home.string() + "'", m_root);
    EXPECT_EQ(after.exitCode, 0) << after.err;
}

namespace {

// A first client on the home, reading its script from a pipe the test holds
// open: it runs until quit() and has done its start-up writes once started.
class FirstClient {
public:
    bool start(const fs::path& home, const fs::path& scratch)
    {
        m_log = scratch / "first.log";
        const fs::path script = scratch / "script";
        fs::remove(script);
        if (::mkfifo(script.c_str(), 0600) != 0)
            return false;
        m_writer = ::open(script.c_str(), O_RDWR | O_CLOEXEC);
        if (m_writer < 0
            || !m_child.start({"env", "-u", "VELMORA_HOME", VELMORA_PROGRAM, "--home", home.string(), "--script",
                               script.string()},
                              m_log))
            return false;
        const std::string pid = std::to_string(m_child.pid());
        // The script may be opened before the home is taken: the lock file
        // naming this client comes first.
        if (!test_support::pollUntil([&] { return readFile(home / "velmora.lock") == pid + "\n"; },
                                     std::chrono::seconds(60)))
            return false;
        return test_support::pollUntil([&] { return hasOpen(pid, script); }, std::chrono::seconds(60));
    }
    std::string log() const { return readFile(m_log); }
    bool running() { return m_child.running(); }
    int pid() const { return m_child.pid(); }
    // Hands it one more command.
    bool say(const std::string& command)
    {
        const std::string line = command + "\n";
        return ::write(m_writer, line.data(), line.size()) == ssize_t(line.size());
    }
    // Asks it to end and answers its exit code.
    int quit()
    {
        const std::string quit = "quit\n";
        if (::write(m_writer, quit.data(), quit.size()) != ssize_t(quit.size()))
            return -1;
        ::close(m_writer);
        m_writer = -1;
        if (!m_child.wait(std::chrono::seconds(60)))
            return -1;
        return WIFEXITED(m_child.exitStatus()) ? WEXITSTATUS(m_child.exitStatus()) : -1;
    }
    ~FirstClient()
    {
        if (m_writer >= 0)
            ::close(m_writer);
    }

private:
    peers::ChildProcess m_child;
    fs::path m_log;
    int m_writer = -1;
};

} // namespace

// The lock file only names the owner: removing it while the first client
// runs frees nothing, and the next client still stops with its message.
TEST_F(HomeLock, ASecondClientStopsAfterTheLockFileIsDeleted)
{
    const fs::path home = m_root / "home";
    FirstClient first;
    ASSERT_TRUE(first.start(home, m_root)) << first.log();
    ASSERT_TRUE(fs::remove(home / "velmora.lock"));
    const auto before = contents(home);

    const LockOutcome second = runVelmora("", "--script /dev/null --home '" + home.string() + "'", m_root);
    EXPECT_EQ(second.exitCode, 3) << second.err;
    EXPECT_NE(second.err.find("is in use by velmora process"), std::string::npos) << second.err;
    EXPECT_EQ(contents(home), before) << "the second client changed the home";

    ASSERT_TRUE(first.running());
    EXPECT_EQ(first.quit(), 0) << first.log();
}

// Whatever stands at velmora.lock other than a plain file (a link to a file
// of the user's, a link to nowhere, a folder) is refused and left alone:
// nothing is created, truncated or written through it.
TEST_F(HomeLock, ALockFileThatIsNotAPlainFileIsRefusedAndLeftAlone)
{
    struct Row {
        const char* name;
        std::function<void(const fs::path& lock, const fs::path& target)> plant;
        bool targetExists;
    };
    const Row rows[] = {
        {"a link to the receipts file",
         [](const fs::path& lock, const fs::path& target) {
             std::FILE* file = std::fopen(target.c_str(), "w");
             std::fputs("receipts that must stay", file);
             std::fclose(file);
             fs::create_symlink(target, lock);
         },
         true},
        {"a link to nowhere", [](const fs::path& lock, const fs::path& target) { fs::create_symlink(target, lock); },
         false},
        {"a folder", [](const fs::path& lock, const fs::path&) { fs::create_directories(lock / "inside"); }, false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path home = m_root / ("home" + std::to_string(++n));
        const fs::path target = m_root / ("Documents-" + std::to_string(n)) / "path_tansactionList";
        fs::create_directories(home);
        fs::create_directories(target.parent_path());
        row.plant(home / "velmora.lock", target);
        const std::string targetBefore = row.targetExists ? readFile(target) : "";

        const LockOutcome launched = runVelmora("", "--script /dev/null --home '" + home.string() + "'", m_root);
        EXPECT_EQ(launched.exitCode, 3) << launched.err;
        EXPECT_NE(launched.err.find("velmora.lock is not a plain file"), std::string::npos) << launched.err;
        EXPECT_EQ(fs::exists(target), row.targetExists);
        if (row.targetExists) {
            EXPECT_EQ(readFile(target), targetBefore);
        }
        std::error_code ec;
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(home / "velmora.lock", ec))) << "replaced by a file";
    }
}

namespace {

// The files below the folder whose names hold the word, relative to it.
std::vector<std::string> filesNamed(const fs::path& folder, const std::string& word)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().find(word) != std::string::npos)
            found.push_back(fs::relative(it->path(), folder).string());
    return found;
}

} // namespace

// A client holds the folder it locked, not the folder's name: moved away, or
// another folder put at its name, it goes on writing into its own, and a
// client started on the name meanwhile has a home of its own. Each writes a
// picture of its screen after the move: each picture lands in its own
// client's folder, and neither folder holds the other's.
TEST_F(HomeLock, AClientWritesIntoTheFolderItLockedAfterTheFolderIsMovedOrReplaced)
{
    struct Row {
        const char* why;
        // What is put at the home's name once the folder was moved away.
        std::function<void(const fs::path& name, const fs::path& moved)> plant;
    };
    const Row rows[] = {
        {"moved away", [](const fs::path&, const fs::path&) {}},
        {"replaced by an empty folder", [](const fs::path& name, const fs::path&) { fs::create_directories(name); }},
        {"replaced by a copy",
         [](const fs::path& name, const fs::path& moved) { fs::copy(moved, name, fs::copy_options::recursive); }},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const fs::path scratch = m_root / ("case" + std::to_string(++n));
        const fs::path home = scratch / "home";
        const fs::path moved = scratch / "home-moved";
        fs::create_directories(scratch / "first");
        fs::create_directories(scratch / "second");
        FirstClient first;
        ASSERT_TRUE(first.start(home, scratch / "first")) << first.log();
        fs::rename(home, moved);
        row.plant(home, moved);

        FirstClient second;
        ASSERT_TRUE(second.start(home, scratch / "second")) << "no second client on the name; its log:\n"
                                                              << second.log();
        ASSERT_TRUE(first.say("snap first-after-the-move"));
        ASSERT_TRUE(second.say("snap second-client"));
        // Each says when its picture is kept or could not be.
        const auto answered = [](FirstClient& client, const std::string& name) {
            return test_support::pollUntil(
                [&] {
                    const std::string log = client.log();
                    return log.find(name + ".png") != std::string::npos || log.find("snap: ") != std::string::npos;
                },
                std::chrono::seconds(60));
        };
        ASSERT_TRUE(answered(first, "first-after-the-move")) << first.log();
        ASSERT_TRUE(answered(second, "second-client")) << second.log();

        EXPECT_EQ(filesNamed(moved, "first-after-the-move").size(), 2u) << "the picture and its tree; its log:\n"
                                                                       << first.log();
        EXPECT_EQ(filesNamed(moved, "second-client"), std::vector<std::string>{});
        EXPECT_EQ(filesNamed(home, "second-client").size(), 2u) << second.log();
        EXPECT_EQ(filesNamed(home, "first-after-the-move"), std::vector<std::string>{});
        EXPECT_EQ(readFile(moved / "velmora.lock"), std::to_string(first.pid()) + "\n");
        EXPECT_EQ(readFile(home / "velmora.lock"), std::to_string(second.pid()) + "\n");

        EXPECT_EQ(first.quit(), 0) << first.log();
        EXPECT_EQ(second.quit(), 0) << second.log();
    }
}
