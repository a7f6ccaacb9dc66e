#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include "StoreTestSupport.h"
#include "support/NestedPlist.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;
using nlohmann::json;

namespace {

const auto kWhen = std::chrono::system_clock::from_time_t(1709210096) + std::chrono::milliseconds(500);

// What the writing process stores; the reading process checks all of it.
void writeSample(UserDefaults& d)
{
    d.set("isFirstLAUNCH", true);
    d.set("switchAudio", 1);
    d.set("bigId", int64_t(9007199254740993));
    d.set("ratio", 2.5);
    d.set("localizedString", "zh-Hans");
    d.set("nickname", std::string("主播 😀"));
    d.set("periousDeleteTemporary", kWhen);
    d.set("list", json::array({1, "two", json{{"three", 3}}}));
    d.set("dict", json{{"fatherChannelID", "1001"}, {"nested", json::array({true})}});
}

void expectSample(const UserDefaults& d)
{
    EXPECT_TRUE(d.boolForKey("isFirstLAUNCH"));
    EXPECT_EQ(d.integerForKey("switchAudio"), 1);
    EXPECT_EQ(d.integerForKey("bigId"), 9007199254740993);
    EXPECT_EQ(d.doubleForKey("ratio"), 2.5);
    EXPECT_EQ(d.stringForKey("localizedString"), "zh-Hans");
    EXPECT_EQ(d.stringForKey("nickname"), "主播 😀");
    EXPECT_EQ(d.dateForKey("periousDeleteTemporary"), kWhen);
    EXPECT_EQ(d.arrayForKey("list"), json::array({1, "two", json{{"three", 3}}}));
    EXPECT_EQ(d.dictionaryForKey("dict"), (json{{"fatherChannelID", "1001"}, {"nested", json::array({true})}}));
}

std::filesystem::path preferencesIn(const std::filesystem::path& home)
{
    return home / "Library" / "Preferences" / "velmora.plist";
}

} // namespace

TEST(UserDefaults, TypedReadsConvertBetweenNumbersAndBooleans)
{
    storetest::TempDir dir;
    UserDefaults d(dir / "prefs.plist");
    d.set("two", 2);
    d.set("zero", 0);
    d.set("yes", true);
    d.set("half", 0.5);
    d.set("text", "12abc");
    d.set("yesText", "YES");
    d.set("arr", json::array({1}));

    const struct {
        const char* key;
        bool b;
        int64_t i;
        double f;
        std::string s;
    } cases[] = {
        {"two", true, 2, 2.0, "2"},     // an integer setting stored as 2 reads back as YES
        {"zero", false, 0, 0.0, "0"},
        {"yes", true, 1, 1.0, ""},
        {"half", true, 0, 0.5, "0.5"},
        {"text", true, 12, 12.0, "12abc"},
        {"yesText", true, 0, 0.0, "YES"},
        {"arr", false, 0, 0.0, ""},
        {"absent", false, 0, 0.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d.boolForKey(c.key), c.b);
        EXPECT_EQ(d.integerForKey(c.key), c.i);
        EXPECT_EQ(d.doubleForKey(c.key), c.f);
        EXPECT_EQ(d.stringForKey(c.key), c.s);
    }
    EXPECT_TRUE(d.objectForKey("absent").is_null());
    EXPECT_TRUE(d.arrayForKey("two").is_null());
    EXPECT_TRUE(d.dictionaryForKey("arr").is_null());
    EXPECT_FALSE(d.dateForKey("two"));

    d.removeObjectForKey("two");
    EXPECT_TRUE(d.objectForKey("two").is_null());
    d.set("yes", json(nullptr));
    EXPECT_TRUE(d.objectForKey("yes").is_null()) << "setting null removes the key";
    d.set("kept", 1);
    d.set("kept", json{{"a", nullptr}});
    EXPECT_EQ(d.integerForKey("kept"), 1) << "a value holding null is refused";
}

TEST(UserDefaults, RegisteredDefaultsFillAbsentKeysButAreNeverWritten)
{
    storetest::TempDir dir;
    {
        UserDefaults d(dir / "prefs.plist");
        d.registerDefaults({{"soundTipWhenWWAN", 1}, {"name", "默认"}});
        EXPECT_EQ(d.integerForKey("soundTipWhenWWAN"), 1);
        d.set("soundTipWhenWWAN", 0);
        EXPECT_EQ(d.integerForKey("soundTipWhenWWAN"), 0);
        d.removeObjectForKey("soundTipWhenWWAN");
        EXPECT_EQ(d.integerForKey("soundTipWhenWWAN"), 1);
        d.set("other", true);
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(dir / "prefs.plist");
    EXPECT_TRUE(again.objectForKey("name").is_null());
    EXPECT_TRUE(again.boolForKey("other"));
}

TEST(UserDefaults, SynchronizeWritesAPropertyListThatSurvivesARestart)
{
    storetest::TempDir dir;
    auto file = dir / "Preferences/velmora.plist";
    {
        UserDefaults d(file);
        writeSample(d);
        ASSERT_TRUE(d.synchronize());
        ASSERT_TRUE(d.flush());
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    UserDefaults reread(file);
    expectSample(reread);

    // plistutil reads the file as an ordinary property list.
    ASSERT_EQ(storetest::runProgram({"plistutil", "-i", file.string(), "-f", "xml", "-o", (dir / "out.xml").string()}), 0);
    auto xml = files::readText(dir / "out.xml");
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("<key>bigId</key>\n\t<integer>9007199254740993</integer>"), std::string::npos) << *xml;
    EXPECT_NE(xml->find("<key>periousDeleteTemporary</key>\n\t<date>2024-02-29T12:34:56Z</date>"), std::string::npos) << *xml;
}

TEST(UserDefaults, UnsavedChangesAreDroppedByReload)
{
    storetest::TempDir dir;
    UserDefaults d(dir / "prefs.plist");
    d.set("a", 1);
    ASSERT_TRUE(d.synchronize());
    d.set("a", 2);
    d.reload();
    EXPECT_EQ(d.integerForKey("a"), 1);
}

TEST(UserDefaults, CorruptFileIsSetAsideAndReadsAsEmpty)
{
    storetest::TempDir dir;
    auto file = dir / "prefs.plist";
    ASSERT_TRUE(files::writeAtomic(file, std::string_view("bplist00 broken")));
    UserDefaults d(file);
    EXPECT_TRUE(d.objectForKey("anything").is_null());
    EXPECT_EQ(files::readText(dir / "prefs.plist.corrupt"), "bplist00 broken");
    d.set("fresh", 1);
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(d.flush());
    EXPECT_EQ(UserDefaults(file).integerForKey("fresh"), 1);
}

// A settings file nested 200,000 deep, in any of the shapes that got past
// the nesting count, is set aside at the first read, without a crash.
TEST(UserDefaults, DeeplyNestedFilesAreSetAsideWithoutACrash)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> rows = {
        {"binary", test_support::nestedBinaryPlist(200000)},
        {"XML", test_support::nestedXmlPlist(200000)},
    };
    for (const char* oneLevel : test_support::kHiddenClosings)
        rows.emplace_back(oneLevel, test_support::nestedXmlPlist(200000, oneLevel));
    for (const auto& [why, bytes] : rows) {
        SCOPED_TRACE(why);
        storetest::TempDir dir;
        auto file = dir / "prefs.plist";
        ASSERT_TRUE(files::writeAtomic(file, std::span<const uint8_t>(bytes)));
        UserDefaults d(file);
        EXPECT_TRUE(d.objectForKey("anything").is_null());
        EXPECT_EQ(files::read(dir / "prefs.plist.corrupt"), bytes);
        d.set("fresh", 1);
        ASSERT_TRUE(d.synchronize());
        ASSERT_TRUE(d.flush());
        EXPECT_EQ(UserDefaults(file).integerForKey("fresh"), 1);
    }
}

// A directory where the settings file goes holds no settings: it is set
// aside like a broken file, so the settings of the run are still saved.
TEST(UserDefaults, ADirectoryAtTheSettingsPathIsSetAsideAndFreshSettingsWritten)
{
    storetest::TempDir dir;
    const auto file = dir / "prefs.plist";
    ASSERT_TRUE(std::filesystem::create_directory(file));
    UserDefaults d(file);
    d.set("fresh", 1);
    EXPECT_TRUE(d.synchronize());
    EXPECT_TRUE(d.flush());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "prefs.plist.corrupt"));
    EXPECT_EQ(UserDefaults(file).integerForKey("fresh"), 1);
}

// A settings file that opens but whose read fails (here with EIO: the
// process's own memory at offset 0) was never read whole: it is neither set
// aside nor written over, however often it is asked.
TEST(UserDefaults, SettingsThatOpenButFailToReadAreNeitherSetAsideNorWrittenOver)
{
    storetest::TempDir dir;
    const auto file = dir / "prefs.plist";
    std::filesystem::create_symlink("/proc/self/mem", file);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char byte = 0;
    errno = 0;
    EXPECT_LT(::read(fd, &byte, 1), 0);
    EXPECT_EQ(errno, EIO);
    ::close(fd);

    UserDefaults d(file);
    EXPECT_FALSE(d.boolForKey("kept"));
    d.set("added", true);
    EXPECT_TRUE(d.boolForKey("added"));
    EXPECT_FALSE(d.synchronize());
    EXPECT_FALSE(d.flush());
    EXPECT_TRUE(std::filesystem::is_symlink(file)) << "a file that could not be read was set aside";
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
}

TEST(UserDefaults, EachCorruptFileIsKeptAsideInItsOwnNumberedCopyAndLogged)
{
    storetest::TempDir dir;
    auto file = dir / "prefs.plist";
    std::vector<std::string> lines;
    Log::setSink([&lines](LogLevel, const std::string& line) { lines.push_back(line); });
    for (const char* broken : {"first broken", "second broken", "third broken"}) {
        ASSERT_TRUE(files::writeAtomic(file, std::string_view(broken)));
        UserDefaults(file).objectForKey("anything");
    }
    Log::setSink(nullptr);
    EXPECT_EQ(files::readText(dir / "prefs.plist.corrupt"), "first broken");
    EXPECT_EQ(files::readText(dir / "prefs.plist.corrupt.2"), "second broken");
    EXPECT_EQ(files::readText(dir / "prefs.plist.corrupt.3"), "third broken");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("kept aside as " + (dir / "prefs.plist.corrupt.3").string()), std::string::npos) << lines[2];
}

TEST(UserDefaults, ConcurrentReadersWritersAndSynchronize)
{
    storetest::TempDir dir;
    auto file = dir / "prefs.plist";
    UserDefaults d(file);
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string key = "thread" + std::to_string(t);
            for (int i = 1; i <= kRounds; ++i) {
                d.set(key, i);
                EXPECT_GE(d.integerForKey(key), i);
                (void)d.integerForKey("thread" + std::to_string((t + 1) % kThreads));
                if (i % 50 == 0) {
                    EXPECT_TRUE(d.synchronize());
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(d.flush());
    UserDefaults reread(file);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(reread.integerForKey("thread" + std::to_string(t)), kRounds);
}

// A value set is a value kept: the flush writes what nobody synchronized,
// and says true only once the disk has it.
TEST(UserDefaults, AFlushWritesWhatWasSetWithoutASynchronize)
{
    storetest::TempDir dir;
    const auto file = dir / "prefs.plist";
    {
        UserDefaults d(file);
        d.set("getDanmuPrice", 10);
        EXPECT_TRUE(d.flush());
        EXPECT_EQ(UserDefaults(file).integerForKey("getDanmuPrice"), 10);
        files::setWriteFaultForTesting(files::WriteFault::ReadOnly, "prefs.plist");
        d.set("ActivityListTime", "2026-12-25");
        EXPECT_FALSE(d.flush()) << "the disk refused what was set";
        files::setWriteFaultForTesting(files::WriteFault::None);
        EXPECT_TRUE(d.flush());
    }
    UserDefaults reread(file);
    EXPECT_EQ(reread.integerForKey("getDanmuPrice"), 10);
    EXPECT_EQ(reread.stringForKey("ActivityListTime"), "2026-12-25");
}

TEST(UserDefaultsChild, DISABLED_SetsWithoutSynchronizing)
{
    UserDefaults::standard().set("ActivityListTime", "set, never synchronized");
}

TEST(UserDefaults, ASettingSetWithoutSynchronizeOutlivesACleanExit)
{
    storetest::TempDir home;
    ASSERT_EQ(test_support::runCaseInChild("UserDefaultsChild.DISABLED_SetsWithoutSynchronizing",
                                           {"VELMORA_HOME=" + home.path().string()}),
              0);
    EXPECT_EQ(UserDefaults(preferencesIn(home.path())).stringForKey("ActivityListTime"), "set, never synchronized");
}

// The two halves below run in a child process started by the test after them.
TEST(UserDefaultsChild, DISABLED_WriteThroughStandard)
{
    writeSample(UserDefaults::standard());
    ASSERT_TRUE(UserDefaults::standard().synchronize());
}

TEST(UserDefaultsChild, DISABLED_ReadThroughStandard)
{
    EXPECT_EQ(UserDefaults::standard().stringForKey("writer"), "parent");
    expectSample(UserDefaults::standard());
}

TEST(UserDefaults, ASecondProcessReadsWhatTheFirstSynchronized)
{
    storetest::TempDir home;
    std::vector<std::string> env = {"VELMORA_HOME=" + home.path().string()};

    // Child writes through the standard defaults of its app home; we read.
    ASSERT_EQ(test_support::runCaseInChild("UserDefaultsChild.DISABLED_WriteThroughStandard", env), 0);
    ASSERT_TRUE(files::exists(preferencesIn(home.path())));
    UserDefaults mine(preferencesIn(home.path()));
    expectSample(mine);

    // We add a value and synchronize; a new child reads all of it.
    mine.set("writer", "parent");
    ASSERT_TRUE(mine.synchronize());
    ASSERT_TRUE(mine.flush());
    EXPECT_EQ(test_support::runCaseInChild("UserDefaultsChild.DISABLED_ReadThroughStandard", env), 0);
}


// The main thread hands the values on and goes on while the disk is held;
// changes made meanwhile are written as the latest copy only, once, and
// every thread reads them at once.
TEST(UserDefaults, SynchronizeOnTheMainThreadNeverWaitsForTheDisk)
{
    storetest::TempDir dir;
    const auto file = dir / "prefs.plist";
    storetest::HeldDisk disk({file});
    MainLoop::main().bindToCurrentThread();
    const uint64_t mainSyncsBefore = files::syncsOnMainThread();
    {
        UserDefaults d(file);
        d.set("n", 1);
        EXPECT_TRUE(d.synchronize());
        ASSERT_TRUE(disk.waitForSyncs(1)) << "the first copy reaches the writer";
        for (int n = 2; n <= 5; ++n) {
            d.set("n", n);
            EXPECT_TRUE(d.synchronize());
        }
        EXPECT_EQ(disk.syncs(), 1) << "the main thread went on while the disk held the first copy";
        int64_t seen = 0;
        std::thread([&] { seen = d.integerForKey("n"); }).join();
        EXPECT_EQ(seen, 5);
        disk.release();
        EXPECT_TRUE(d.flush());
        EXPECT_EQ(disk.syncs(), 2) << "copies 2 to 5 are written as one, the latest";
        EXPECT_EQ(UserDefaults(file).integerForKey("n"), 5);
        d.set("n", 6);
        EXPECT_TRUE(d.synchronize());
    }
    EXPECT_EQ(UserDefaults(file).integerForKey("n"), 6) << "the destructor flushes";
    EXPECT_EQ(files::syncsOnMainThread(), mainSyncsBefore);
}

// A write that fails is logged once however often it is tried, keeps the
// values in memory, and is written by the next synchronize() once the disk
// takes it, with no change needed in between.
TEST(UserDefaults, AFailedWriteIsLoggedOnceAndWrittenAtTheNextSynchronize)
{
    storetest::TempDir dir;
    const auto file = dir / "prefs.plist";
    std::vector<std::string> lines;
    std::mutex linesLock;
    Log::setSink([&](LogLevel level, const std::string& line) {
        std::lock_guard lock(linesLock);
        if (level >= LogLevel::Error)
            lines.push_back(line);
    });
    UserDefaults d(file);
    d.set("kept", "before the disk filled");
    files::setWriteFaultForTesting(files::WriteFault::Full, "prefs.plist");
    EXPECT_TRUE(d.synchronize()) << "no write has failed yet";
    EXPECT_FALSE(d.flush());
    EXPECT_FALSE(d.synchronize()) << "the last write failed";
    EXPECT_FALSE(d.flush()) << "tried again, failed again";
    EXPECT_FALSE(files::exists(file));
    EXPECT_EQ(d.stringForKey("kept"), "before the disk filled");
    files::setWriteFaultForTesting(files::WriteFault::None);
    d.synchronize();
    EXPECT_TRUE(d.flush());
    EXPECT_EQ(UserDefaults(file).stringForKey("kept"), "before the disk filled");
    Log::setSink(nullptr);
    std::lock_guard lock(linesLock);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("settings could not be written"), std::string::npos) << lines[0];
}

// The child half of the test below: syncs a value that grows with its count,
// flushes at 200 and says so, then goes on syncing until it is killed.
TEST(UserDefaultsChild, DISABLED_SynchronizesUntilKilled)
{
    const char* file = std::getenv("USER_DEFAULTS_KILLED_FILE");
    ASSERT_NE(file, nullptr);
    UserDefaults d{std::filesystem::path(file)};
    for (int n = 1; n <= 1000000; ++n) {
        d.set("n", n);
        d.set("pad", std::string(size_t(n % 4096), 'x') + std::to_string(n));
        d.synchronize();
        if (n == 200) {
            ASSERT_TRUE(d.flush());
            ASSERT_TRUE(files::writeAtomic(std::string(file) + ".flushed", std::string_view("200")));
        }
    }
}

// Killed at once after a flush, while later copies are being written: the
// file is whole (one copy, never a mix or a torn write), and holds what was
// flushed or a later copy.
TEST(UserDefaults, AProcessKilledWhileWritingLeavesAWholeFileWithWhatItFlushed)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        storetest::TempDir dir;
        const auto file = dir / "prefs.plist";
        const pid_t child = test_support::spawnCaseInChild("UserDefaultsChild.DISABLED_SynchronizesUntilKilled",
                                                           {"USER_DEFAULTS_KILLED_FILE=" + file.string()});
        ASSERT_GT(child, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool flushed = false;
        while (!(flushed = files::exists(dir / "prefs.plist.flushed")) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(flushed);
        const auto values = PropertyList::readFile(file);
        ASSERT_TRUE(values && values->is_object());
        const int64_t n = (*values)["n"].get<int64_t>();
        EXPECT_GE(n, 200);
        EXPECT_EQ((*values)["pad"], std::string(size_t(n % 4096), 'x') + std::to_string(n));
    }
}

// The child half of the test below: the settings file is there and whole,
// but for a moment the process has no descriptor left to open it with.
TEST(UserDefaultsChild, DISABLED_ReadsSettingsItCouldNotOpenForAMoment)
{
    const char* named = std::getenv("VELMORA_SETTINGS_FILE");
    ASSERT_NE(named, nullptr);
    const std::filesystem::path file = named;
    UserDefaults d(file);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit few = old;
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held.push_back(fd);
    const int why = errno;
    EXPECT_FALSE(d.boolForKey("kept")) << "read while no descriptor is left";
    d.set("added", true);
    EXPECT_TRUE(d.boolForKey("added"));
    EXPECT_FALSE(d.synchronize()) << "nothing is written over settings not yet read";
    EXPECT_TRUE(d.flush() == false);
    for (const int fd : held)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_EQ(why, EMFILE);

    EXPECT_TRUE(std::filesystem::exists(file)) << "the whole file was set aside";
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
    EXPECT_TRUE(d.boolForKey("kept"));
    EXPECT_EQ(d.stringForKey("name"), "viewer");
    EXPECT_TRUE(d.boolForKey("added")) << "a change made meanwhile is kept";
    // The app may exit without synchronizing again: its flush still owes the
    // change the refused synchronize() could not hand over.
    if (std::getenv("VELMORA_SETTINGS_FLUSH_ONLY") == nullptr) {
        ASSERT_TRUE(d.synchronize());
    }
    ASSERT_TRUE(d.flush());
    UserDefaults reread(file);
    EXPECT_TRUE(reread.boolForKey("kept"));
    EXPECT_EQ(reread.stringForKey("name"), "viewer");
    EXPECT_TRUE(reread.boolForKey("added"));
}

TEST(UserDefaults, SettingsThatCannotBeOpenedForAMomentAreNeitherSetAsideNorWrittenOver)
{
    struct UnopenableSettingsCase {
        const char* why;
        std::vector<std::string> env;
    };
    const UnopenableSettingsCase cases[] = {
        {"synchronized again once readable", {}},
        {"only flushed once readable", {"VELMORA_SETTINGS_FLUSH_ONLY=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        storetest::TempDir dir;
        const auto file = dir / "prefs.plist";
        {
            UserDefaults first(file);
            first.set("kept", true);
            first.set("name", "viewer");
            ASSERT_TRUE(first.synchronize());
            ASSERT_TRUE(first.flush());
        }
        auto env = c.env;
        env.push_back("VELMORA_SETTINGS_FILE=" + file.string());
        // In a child: the descriptor limit is the whole process's.
        EXPECT_EQ(test_support::runCaseInChild("UserDefaultsChild.DISABLED_ReadsSettingsItCouldNotOpenForAMoment", env),
                  0);
        UserDefaults after(file);
        EXPECT_TRUE(after.boolForKey("kept"));
        EXPECT_TRUE(after.boolForKey("added"));
    }
}

// The standard settings follow the home they are asked in: a second home (a
// test's own, the shell's next case) reads and writes its own file, what was
// set in the first home before it moved still reaches the first home's file,
// and that file keeps only the first home's values. Back in the first home,
// its values are read again.
TEST(UserDefaults, TheStandardSettingsFollowTheHomeTheyAreAskedIn)
{
    auto& defaults = UserDefaults::standard();
    const std::filesystem::path programHome = AppHome::home();
    storetest::TempDir homes;
    const auto first = homes / "first";
    const auto second = homes / "second";
    defaults.registerDefaults(json{{"followsHomeFallback", "registered"}});

    AppHome::setHome(first);
    EXPECT_EQ(defaults.file(), preferencesIn(first));
    defaults.set("followsHome", "first");
    ASSERT_TRUE(defaults.synchronize());
    // Set, never synchronized, when the home moves: the first home's all the same.
    defaults.set("followsHomeUnsaved", "first");

    AppHome::setHome(second);
    EXPECT_EQ(defaults.file(), preferencesIn(second));
    EXPECT_EQ(defaults.stringForKey("followsHome"), "") << "the second home read the first home's settings";
    EXPECT_EQ(defaults.stringForKey("followsHomeUnsaved"), "");
    EXPECT_EQ(defaults.stringForKey("followsHomeFallback"), "registered") << "the fallbacks are the process's";
    defaults.set("followsHome", "second");
    ASSERT_TRUE(defaults.flush());

    const auto firstFile = PropertyList::readFile(preferencesIn(first));
    ASSERT_TRUE(firstFile);
    EXPECT_EQ(*firstFile, (json{{"followsHome", "first"}, {"followsHomeUnsaved", "first"}}))
        << "the second home wrote into the first home's file";
    const auto secondFile = PropertyList::readFile(preferencesIn(second));
    ASSERT_TRUE(secondFile);
    EXPECT_EQ(*secondFile, (json{{"followsHome", "second"}}));

    AppHome::setHome(first);
    EXPECT_EQ(defaults.stringForKey("followsHome"), "first");
    EXPECT_EQ(defaults.stringForKey("followsHomeUnsaved"), "first");

    AppHome::setHome(programHome);
    EXPECT_EQ(defaults.stringForKey("followsHome"), "");
    EXPECT_EQ(defaults.file(), preferencesIn(programHome));
}
