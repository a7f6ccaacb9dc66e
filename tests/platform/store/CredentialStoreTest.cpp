#include "platform/AppHome.h"
#include "platform/CredentialStore.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"

#include "StoreTestSupport.h"

#include <sys/stat.h>
#include <thread>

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
        EXPECT_EQ(modeOf(file), 0600u);
    }
    CredentialStore again(file);
    EXPECT_EQ(again.get("Password"), "s3cr3t 密码");
    EXPECT_EQ(again.get("zorpToken"), binary) << "any bytes survive";

    EXPECT_TRUE(again.remove("Password"));
    EXPECT_TRUE(again.remove("Password")) << "removing an absent key is success";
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

TEST(CredentialStore, StandardStoreLivesInTheAppHomeApartFromTheSettings)
{
    storetest::TempDir home;
    AppHome::setHome(home.path());
    EXPECT_EQ(CredentialStore::standard().file(), home / "Library/Credentials.plist");
    EXPECT_EQ(UserDefaults::standard().file(), home / "Library/Preferences/velmora.plist");
    ASSERT_TRUE(CredentialStore::standard().set("Password", "pw"));
    EXPECT_EQ(modeOf(home / "Library/Credentials.plist"), 0600u);
    EXPECT_TRUE(CredentialStore::standard().remove("Password"));
}
