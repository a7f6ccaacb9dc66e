#include "platform/CredentialStore.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"

#include "StoreTestSupport.h"
#include "support/LogCapture.h"

#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;

namespace {

unsigned modeOf(const std::filesystem::path& p)
{
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 0777;
}

} // namespace

TEST(CredentialStore, SecretsPersistInAnOwnerOnlyFile)
{
    storetest::TempDir dir;
    auto file = dir / "Library/Credentials.plist";
    const std::string binary("tok\0en\xff\x01", 8);
    {
        CredentialStore store(file);
        EXPECT_FALSE(store.get("Password"));
        ASSERT_TRUE(store.set("Password", "s3cr3t 密码"));
        ASSERT_TRUE(store.set("zorpToken", binary));
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(modeOf(file), 0600u);
    }
    CredentialStore again(file);
    EXPECT_EQ(again.get("Password"), "s3cr3t 密码");
    EXPECT_EQ(again.get("zorpToken"), binary) << "any bytes survive";

    EXPECT_TRUE(again.remove("Password"));
    EXPECT_TRUE(again.remove("Password")) << "removing an absent key is success";
    ASSERT_TRUE(again.flush());
    EXPECT_EQ(modeOf(file), 0600u);
    CredentialStore third(file);
    EXPECT_FALSE(third.get("Password"));
    EXPECT_EQ(third.get("zorpToken"), binary);
}

TEST(CredentialStore, AFileOpenedToOthersIsClosedAgain)
{
    storetest::TempDir dir;
    auto file = dir / "creds";
    {
        CredentialStore store(file);
        ASSERT_TRUE(store.set("k", "v"));
    }
    ::chmod(file.c_str(), 0644);
    CredentialStore store(file);
    EXPECT_EQ(store.get("k"), "v");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(CredentialStore, CorruptFileReadsAsEmptyAndIsReplacedOnWrite)
{
    storetest::TempDir dir;
    auto file = dir / "creds";
    ASSERT_TRUE(files::writeAtomic(file, std::string_view("garbage"), 0600));
    CredentialStore store(file);
    EXPECT_FALSE(store.get("k"));
    ASSERT_TRUE(store.set("k", "v"));
    EXPECT_EQ(CredentialStore(file).get("k"), "v");
}

namespace {

// Collects the log lines written while it lives.
class LogLines {
public:
    LogLines()
    {
        Log::setSink([this](LogLevel, const std::string& line) {
            std::lock_guard lock(m_lock);
            m_lines.push_back(line);
        });
    }
    ~LogLines() { Log::setSink(nullptr); }
    std::string all()
    {
        std::lock_guard lock(m_lock);
        std::string text;
        for (const auto& line : m_lines)
            text += line + "\n";
        return text;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// A store file holding two secrets, as an earlier run left it.
std::filesystem::path writeTwoSecrets(const storetest::TempDir& dir)
{
    auto file = dir / "Credentials.plist";
    CredentialStore store(file);
    EXPECT_TRUE(store.set("Password", "hunter2"));
    EXPECT_TRUE(store.set("zorpToken", "tok-1"));
    return file;
}

} // namespace

TEST(CredentialStore, TruncatedOrCorruptFileIsKeptAsideWithEverySecretAndLogged)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
    };
    const Case cases[] = {
        {"truncated", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2); }},
        {"emptied", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 0); }},
        {"garbage appended", [](const std::filesystem::path& f) { std::ofstream(f, std::ios::app) << "\x01junk"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storetest::TempDir dir;
        const auto file = writeTwoSecrets(dir);
        const auto original = files::read(file);
        c.spoil(file);
        const auto spoiled = files::read(file);
        LogLines log;
        {
            CredentialStore store(file);
            EXPECT_TRUE(store.set("Password", "new"));
            EXPECT_EQ(store.get("Password"), "new");
        }
        EXPECT_EQ(files::read(dir / "Credentials.plist.corrupt"), spoiled) << "kept byte for byte";
        EXPECT_NE(log.all().find("kept aside as"), std::string::npos) << log.all();
        EXPECT_EQ(log.all().find("hunter2"), std::string::npos);
        EXPECT_EQ(modeOf(dir / "Credentials.plist.corrupt"), 0600u);
        // A second spoiled file never replaces the first copy.
        ASSERT_TRUE(files::writeAtomic(file, std::string_view("garbage"), 0600));
        EXPECT_FALSE(CredentialStore(file).get("Password"));
        EXPECT_EQ(files::read(dir / "Credentials.plist.corrupt"), spoiled);
        EXPECT_EQ(files::readText(dir / "Credentials.plist.corrupt.2"), "garbage");
    }
}

TEST(CredentialStore, AFileThatCannotBeReadIsNeverWrittenOver)
{
    // Root reads any file whatever its mode, so the scenario runs in a child
    // process that has given up root.
    storetest::TempDir dir;
    const auto file = writeTwoSecrets(dir);
    const auto run = [&] {
        if (::geteuid() == 0) {
            if (::chown(dir.path().c_str(), 65534, 65534) != 0 || ::chown(file.c_str(), 65534, 65534) != 0
                || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(3);
        }
        if (::chmod(file.c_str(), 0) != 0)
            std::_Exit(4);
        CredentialStore store(file);
        if (store.get("Password"))
            std::_Exit(5);
        if (store.set("Password", "new") || store.remove("zorpToken"))
            std::_Exit(6); // refused, not written over the unreadable secrets
        if (::chmod(file.c_str(), 0600) != 0)
            std::_Exit(7);
        // Readable again: every earlier secret is there, and the store works.
        if (store.get("Password") != std::optional<std::string>("hunter2") || store.get("zorpToken") != "tok-1")
            std::_Exit(8);
        if (!store.set("Password", "new") || CredentialStore(file).get("zorpToken") != "tok-1")
            std::_Exit(9);
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(CredentialStore, ASymbolicLinkIsNeitherFollowedNorChanged)
{
    storetest::TempDir dir;
    const auto target = dir / "elsewhere.plist";
    {
        CredentialStore other(target);
        ASSERT_TRUE(other.set("foreign", "x"));
    }
    ::chmod(target.c_str(), 0644);
    const auto file = dir / "Credentials.plist";
    std::filesystem::create_symlink(target, file);
    LogLines log;
    CredentialStore store(file);
    EXPECT_FALSE(store.get("foreign"));
    EXPECT_EQ(modeOf(target), 0644u) << "no chmod through the link";
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Credentials.plist.corrupt"));
    ASSERT_TRUE(store.set("k", "v"));
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(CredentialStore(target).get("foreign"), "x");
    EXPECT_NE(log.all().find("kept aside"), std::string::npos);
}

TEST(CredentialStore, ConcurrentWritersLoseNothing)
{
    storetest::TempDir dir;
    auto file = dir / "creds";
    CredentialStore store(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(store.set("key" + std::to_string(t) + "_" + std::to_string(i), "secret"));
        });
    for (auto& th : threads)
        th.join();
    CredentialStore reread(file);
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(reread.get("key" + std::to_string(t) + "_" + std::to_string(i)), "secret");
}

// The child half of the case below: the standard stores met for the first
// time in a process, as a program meets them once its home is settled.
TEST(CredentialStoreChild, DISABLED_StandardStoreInItsHome)
{
    const std::filesystem::path home = std::getenv("VELMORA_HOME");
    EXPECT_EQ(CredentialStore::standard().file(), home / "Library/Credentials.plist");
    EXPECT_EQ(UserDefaults::standard().file(), home / "Library/Preferences/velmora.plist");
    ASSERT_TRUE(CredentialStore::standard().set("Password", "pw"));
    ASSERT_TRUE(CredentialStore::standard().flush());
    EXPECT_EQ(modeOf(home / "Library/Credentials.plist"), 0600u);
    EXPECT_TRUE(CredentialStore::standard().remove("Password"));
}

// The stores met for the first time in a program whose home is settled. The
// check runs in a process of its own, so it holds in every repeat.
TEST(CredentialStore, StandardStoreLivesInTheAppHomeApartFromTheSettings)
{
    storetest::TempDir home;
    ASSERT_EQ(test_support::runCaseInChild("CredentialStoreChild.DISABLED_StandardStoreInItsHome",
                                           {"VELMORA_HOME=" + home.path().string()}),
              0);
    EXPECT_EQ(modeOf(home / "Library/Credentials.plist"), 0600u);
    EXPECT_EQ(CredentialStore(home / "Library/Credentials.plist").get("Password"), std::nullopt);
}

// The standard store follows the home it is asked in, as the settings do: a
// later home (a test's own, the shell's next case) neither reads the secrets
// of the home before nor writes into its file, and a home set again reads
// its own.
TEST(CredentialStore, TheStandardStoreFollowsTheHomeItIsAskedIn)
{
    auto& store = CredentialStore::standard();
    const std::filesystem::path programHome = AppHome::home();
    storetest::TempDir homes;
    const auto first = homes / "first";
    const auto second = homes / "second";
    const auto secretsIn = [](const std::filesystem::path& home) { return home / "Library/Credentials.plist"; };

    AppHome::setHome(first);
    EXPECT_EQ(store.file(), secretsIn(first));
    ASSERT_TRUE(store.set("FollowsHome", "first"));

    AppHome::setHome(second);
    EXPECT_EQ(store.file(), secretsIn(second));
    EXPECT_EQ(store.get("FollowsHome"), std::nullopt) << "the second home read the first home's secrets";
    ASSERT_TRUE(store.set("FollowsHome", "second"));
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(CredentialStore(secretsIn(first)).get("FollowsHome"), "first")
        << "the second home wrote into the first home's file";
    EXPECT_EQ(CredentialStore(secretsIn(second)).get("FollowsHome"), "second");
    EXPECT_EQ(modeOf(secretsIn(second)), 0600u);

    AppHome::setHome(first);
    EXPECT_EQ(store.get("FollowsHome"), "first");

    AppHome::setHome(programHome);
    EXPECT_EQ(store.get("FollowsHome"), std::nullopt);
    EXPECT_EQ(store.file(), secretsIn(programHome));
}

// The caller never waits for the disk: a change is read back at once on every
// thread while the disk holds the write before it, the changes made meanwhile
// are written as one, the latest, and the last change is what the file keeps.
TEST(CredentialStore, AChangeIsReadAtOnceAndWrittenWithoutTheCallerWaiting)
{
    storetest::TempDir dir;
    const auto file = dir / "Credentials.plist";
    storetest::HeldDisk disk({file});
    MainLoop::main().bindToCurrentThread();
    const uint64_t mainSyncsBefore = files::syncsOnMainThread();
    {
        CredentialStore store(file);
        ASSERT_TRUE(store.set("Password", "first"));
        ASSERT_TRUE(disk.waitForSyncs(1)) << "the first change reaches the writer";
        ASSERT_TRUE(store.set("Password", "second"));
        ASSERT_TRUE(store.set("UDID", "13800000000"));
        ASSERT_TRUE(store.remove("UDID"));
        ASSERT_TRUE(store.set("Password", "third"));
        EXPECT_EQ(disk.syncs(), 1) << "the caller went on while the disk held the first write";
        std::optional<std::string> seen;
        std::thread([&] { seen = store.get("Password"); }).join();
        EXPECT_EQ(seen, "third");
        EXPECT_EQ(CredentialStore(file).get("Password"), "third") << "a second store of the file reads it too";
        disk.release();
        EXPECT_TRUE(store.flush());
        EXPECT_EQ(disk.syncs(), 2) << "the changes made while the disk held are written as one";
        ASSERT_TRUE(store.set("Password", "fourth"));
    }
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(CredentialStore(file).get("Password"), "fourth") << "the destructor flushes";
    EXPECT_FALSE(CredentialStore(file).get("UDID"));
    EXPECT_EQ(files::syncsOnMainThread(), mainSyncsBefore);
}

// A write that fails is logged once, without the secret; the secrets stay in
// memory and the next flush writes them all once the disk takes them.
TEST(CredentialStore, AFailedWriteIsLoggedOnceAndTheSecretsWrittenWhenTheDiskTakesThem)
{
    storetest::TempDir dir;
    const auto file = dir / "Credentials.plist";
    test_support::LogCapture log;
    {
        CredentialStore store(file);
        files::setWriteFaultForTesting(files::WriteFault::Full, "Credentials.plist");
        EXPECT_TRUE(store.set("Password", "kept-secret")) << "no write has failed yet";
        EXPECT_FALSE(store.flush());
        EXPECT_FALSE(store.set("UDID", "13800000000")) << "the last write failed";
        EXPECT_FALSE(store.flush()) << "tried again, failed again";
        EXPECT_EQ(store.get("Password"), "kept-secret");
        EXPECT_FALSE(files::exists(file));
        files::setWriteFaultForTesting(files::WriteFault::None);
        EXPECT_TRUE(store.flush());
    }
    CredentialStore reread(file);
    EXPECT_EQ(reread.get("Password"), "kept-secret");
    EXPECT_EQ(reread.get("UDID"), "13800000000");
    EXPECT_EQ(log.count("credentials could not be written"), 1u) << log.text();
    EXPECT_FALSE(log.contains("kept-secret"));
}

// Each write syncs the disk; a secret set again as it is (the saved accounts,
// at every refresh of the profile) leaves the file alone.
TEST(CredentialStore, ASecretSetAgainUnchangedIsNotWrittenAgain)
{
    storetest::TempDir dir;
    const auto file = dir / "Credentials.plist";
    std::mutex lock;
    int writes = 0;
    files::setSyncHookForTesting([&](const std::filesystem::path& path) {
        std::lock_guard guard(lock);
        writes += path == file;
    });
    auto written = [&] {
        std::lock_guard guard(lock);
        return writes;
    };
    {
        CredentialStore store(file);
        ASSERT_TRUE(store.set("more_accountList", R"({"13800000000":"pass"})"));
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(written(), 1);
        ASSERT_TRUE(store.set("more_accountList", R"({"13800000000":"pass"})"));
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(written(), 1) << "unchanged";
        ASSERT_TRUE(store.set("more_accountList", R"({"13800000000":"new"})"));
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(written(), 2);
    }
    files::setSyncHookForTesting({});
    EXPECT_EQ(CredentialStore(file).get("more_accountList"), R"({"13800000000":"new"})");
}
