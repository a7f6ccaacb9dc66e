// Settings persist in the user defaults with their first-launch values, lists
// are archived under Documents, and the distribution settings are read from
// the resources.
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "platform/AppHome.h"
#include "platform/CredentialStore.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "TestHome.h"
#include "support/ArchivedGift.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using nlohmann::json;

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Runs the launch helper as its own process on the same home folder, then reads in what it wrote.
void runLaunchInAnotherProcess()
{
    // LANGUAGE, LC_ALL and LC_MESSAGES are emptied because they take precedence over LANG, which
    // alone should decide the language. With zh_TW the launch stores "zh-Hant".
    const std::string command = "VELMORA_HOME='" + foundation_test::home().string() + "' LANGUAGE= LC_ALL= LC_MESSAGES= LANG=zh_TW.UTF-8 '"
        + FOUNDATION_LAUNCH_HELPER + "' && echo done";
    // The shell prints "done" only when the helper exits with status 0, so comparing the output
    // checks the exit status as well.
    ASSERT_EQ(foundation_test::runProgram(command), "done\n");
    // This process keeps its own copy of the settings and would not see the other one's changes
    // without reading the file again.
    defaults().reload();
}

// Stands in for the signed-in user and counts how often it is asked to save the login.
class RecordingUser : public VMCurrentUserLink {
public:
    std::string password() const override { return m_password; }
    void saveCurrentUserLogIn() override { ++saves; }
    std::string m_password = "pass1234";
    int saves = 0;
};

using test_support::gift;
using test_support::TestGift;

} // namespace

TEST(Settings, AnotherProcessWritesTheFirstLaunchValues)
{
    // Removes values that earlier tests or runs may have left, so that what is read afterwards
    // comes from the launch.
    for (const char* key : {"isFirstLAUNCH", "saveUserInfo", "soundTipWhenWWAN", "switchAudio", "periousDeleteTemporary"})
        defaults().removeObjectForKey(key);
    defaults().synchronize();
    // The other process reads the file, so the removals have to be on disk before it starts.
    ASSERT_TRUE(defaults().flush());

    runLaunchInAnotherProcess();
    auto& uitily = VMUitily::defaultUitily();
    EXPECT_TRUE(uitily.getAppIsFirstLanuch());
    EXPECT_TRUE(defaults().boolForKey("saveUserInfo"));
    // A false flag alone would not show that the launch wrote the key, so its presence is checked
    // first.
    EXPECT_FALSE(defaults().objectForKey("tipUnread").is_null());
    EXPECT_FALSE(defaults().boolForKey("tipUnread"));
    EXPECT_EQ(defaults().integerForKey("soundTipWhenWWAN"), 1);
    EXPECT_EQ(defaults().integerForKey("messageTipWhenWWAN"), 1);
    EXPECT_EQ(defaults().integerForKey("stopReceiveVideoWhenWWAN"), 0);
    EXPECT_FALSE(uitily.getStopReceiveVideoWhenWWAN());
    EXPECT_TRUE(uitily.getUserSwitchAudioIndex());
    EXPECT_FALSE(uitily.getUserSwitchViedoIndex());
    EXPECT_FALSE(defaults().boolForKey("autoLogin"));
    EXPECT_TRUE(defaults().dateForKey("periousDeleteTemporary"));
    EXPECT_TRUE(uitily.isUseUTF8String());
    EXPECT_EQ(defaults().stringForKey("localizedString"), "zh-Hant");

    // A later launch keeps what the user changed and only renews the audio switch.
    uitily.setSoundTipWhenWWAN(0);
    // Switched off here so that the true value after the second launch can only come from that
    // launch.
    uitily.setUserSwitchAudioIndex(0);
    runLaunchInAnotherProcess();
    EXPECT_EQ(defaults().integerForKey("soundTipWhenWWAN"), 0);
    EXPECT_TRUE(uitily.getUserSwitchAudioIndex());
}

TEST(Settings, IntegerSettingsReadBackAsFlags)
{
    auto& uitily = VMUitily::defaultUitily();
    // Any number other than 0 reads back as on, so 2 counts like 1.
    uitily.setUserSwitchViedoIndex(2);
    EXPECT_TRUE(uitily.getUserSwitchViedoIndex());
    uitily.setUserSwitchViedoIndex(0);
    EXPECT_FALSE(uitily.getUserSwitchViedoIndex());
    defaults().removeObjectForKey("limitGiftZovu");
    EXPECT_FALSE(uitily.getLimitGiftZovu());
}

TEST(Settings, SavingAndAutomaticLoginFollowEachOther)
{
    auto& uitily = VMUitily::defaultUitily();
    auto user = std::make_shared<RecordingUser>();
    VMWebClientManager::defaultWebClient().setCurrentUserLink(user);

    // A login is stored first, so that its removal further down can be seen.
    defaults().set("UDID", "13800000000");
    platform::CredentialStore::standard().set("Password", "secret");
    // Turning automatic login on also turns saving on, since it needs a saved login, and asks the
    // user object to save once.
    uitily.setAutoUserLogin(true);
    EXPECT_TRUE(defaults().boolForKey("saveUserInfo"));
    EXPECT_TRUE(defaults().boolForKey("autoLogin"));
    EXPECT_EQ(user->saves, 1);

    // Turning saving off works the other way: automatic login goes off with it, and both the
    // account name and the password are removed, each from its own store.
    uitily.setSaveUserLogin(false);
    EXPECT_FALSE(defaults().boolForKey("saveUserInfo"));
    EXPECT_FALSE(defaults().boolForKey("autoLogin"));
    EXPECT_TRUE(defaults().objectForKey("UDID").is_null());
    EXPECT_FALSE(platform::CredentialStore::standard().get("Password"));

    // What was flushed is what another reader sees.
    ASSERT_TRUE(defaults().flush());
    // A second object on the same file reads what is on disk, not what the shared one holds in
    // memory.
    platform::UserDefaults reader(defaults().file());
    EXPECT_FALSE(reader.boolForKey("autoLogin"));
    // The web client is shared and outlives this test, so the link to the local user is taken out.
    VMWebClientManager::defaultWebClient().setCurrentUserLink(nullptr);
}

TEST(Settings, DistributionSettingsAreCopiedOnce)
{
    auto& uitily = VMUitily::defaultUitily();
    // Without the stored copies, the first reads have to go to the resources.
    defaults().removeObjectForKey("fatherChannelID");
    defaults().removeObjectForKey("sonChannelID");
    EXPECT_EQ(uitily.getVelmoraFatherChannelID(), json("1000"));
    EXPECT_EQ(uitily.getVelmoraSonChannelID(), json("1001"));
    EXPECT_EQ(defaults().objectForKey("fatherChannelID"), json("1000"));
    // From now on the copy answers, whatever the resources say.
    defaults().set("fatherChannelID", "77");
    EXPECT_EQ(uitily.getVelmoraFatherChannelID(), json("77"));
    EXPECT_FALSE(uitily.getVelmoraIsCrack());
    EXPECT_EQ(uitily.velmoraProductID(), 160);
}

TEST(Archives, RechargeRecordsKeepOnlyTheGoingRate)
{
    auto& uitily = VMUitily::defaultUitily();
    uitily.deleteFileAtDocmuent("account_rechargeList");
    // An absent recharge list reads as an empty array, while other names give no value at all, as
    // checked below.
    EXPECT_EQ(uitily.localJsonWithFileName("account_rechargeList"), json::array());

    const json records = json::parse(R"([
        {"money": 4000, "point": 2}, {"money": 4001, "point": 2}, {"money": 4002, "point": 2},
        {"money": 2000, "point": 0}, {"money": -4000, "point": -2}, {"money": "6000", "point": "3"}])");
    uitily.recodeListAtDocuments(records, "account_rechargeList");
    const auto kept = uitily.localJsonWithFileName("account_rechargeList");
    ASSERT_TRUE(kept);
    // Kept are the records with exactly 2000 money per point: 4000 for 2, -4000 for -2, and "6000"
    // for "3" given as texts. 4001 for 2 is dropped although whole-number division would also give
    // 2000. The record with 0 points is kept and must not lead to a division by zero.
    EXPECT_EQ(*kept, json({records[0], records[1], records[4], records[5]}));

    // Other archives answer as written, and nothing when absent.
    uitily.recodeListAtDocuments(json{{"a", 1}}, "path_activityList");
    EXPECT_EQ(uitily.localJsonWithFileName("path_activityList"), json({{"a", 1}}));
    EXPECT_FALSE(uitily.localJsonWithFileName("never_written"));
    // A null value leaves no file behind.
    uitily.recodeListAtDocuments(json(), "null_value");
    EXPECT_FALSE(uitily.PathAtDocument("null_value"));
}

TEST(Archives, AnEmptyGiftListKeepsThePreviousOne)
{
    platform::registerClass<TestGift>("TestGift");
    auto& uitily = VMUitily::defaultUitily();
    uitily.recodeGiftListAtDocuments(std::vector<std::shared_ptr<TestGift>>{gift(3), gift(5)});
    // Saving an empty list must not overwrite the file, so the gifts 3 and 5 are still there.
    uitily.recodeGiftListAtDocuments(std::vector<std::shared_ptr<TestGift>>{});
    const auto gifts = uitily.localListWithFileName<TestGift>("path_giftList");
    ASSERT_TRUE(gifts);
    ASSERT_EQ(gifts->size(), 2u);
    EXPECT_EQ((*gifts)[1]->id, 5);

    // The temporary gift lives until the end of this statement, long enough for the call that gets
    // its bare pointer.
    uitily.recodeListAtDocuments(gift(11).get(), "one_gift");
    // The object comes back under a general type, and the cast gives null if it is not a TestGift.
    auto one = std::dynamic_pointer_cast<TestGift>(uitily.localObjectWithFileName("one_gift"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->id, 11);
}

TEST(DocumentFiles, SaveFindAndDelete)
{
    auto& uitily = VMUitily::defaultUitily();
    // Deleting a file that does not exist counts as success.
    EXPECT_TRUE(uitily.deleteFileAtDocmuent("Word_never.qxw"));
    EXPECT_FALSE(uitily.PathAtDocument("saved.bin"));
    const std::vector<uint8_t> data{1, 2, 3};
    ASSERT_TRUE(uitily.saveFileAtDocmuent(data, "saved.bin"));
    // A second save replaces the first: the file then holds the single byte 9, not four bytes.
    ASSERT_TRUE(uitily.saveFileAtDocmuent(std::vector<uint8_t>{9}, "saved.bin"));
    const auto path = uitily.PathAtDocument("saved.bin");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, platform::AppHome::documents() / "saved.bin");
    EXPECT_EQ(platform::files::read(*path), std::vector<uint8_t>{9});
    EXPECT_TRUE(uitily.deleteFileAtDocmuent("saved.bin"));
    EXPECT_FALSE(uitily.PathAtDocument("saved.bin"));
}

TEST(DocumentFiles, TemporaryPicturesAreClearedOnceADayHasPassed)
{
    auto& uitily = VMUitily::defaultUitily();
    const auto pictures = platform::AppHome::tmp() / "RoomPic";
    const auto makePicture = [&] { ASSERT_TRUE(platform::files::writeAtomic(pictures / "a.png", std::string_view("png"))); };

    // With no date stored, the first call only records one and leaves the pictures alone. The next
    // call falls within the same day and keeps them too.
    defaults().removeObjectForKey("periousDeleteTemporary");
    makePicture();
    uitily.deleteFileAtTemporary();
    EXPECT_TRUE(platform::files::exists(pictures / "a.png"));
    ASSERT_TRUE(defaults().dateForKey("periousDeleteTemporary"));
    uitily.deleteFileAtTemporary();
    EXPECT_TRUE(platform::files::exists(pictures / "a.png"));

    // A day has 86400 seconds, so this date lies one second past it.
    defaults().set("periousDeleteTemporary", std::chrono::system_clock::now() - std::chrono::seconds(86401));
    uitily.deleteFileAtTemporary();
    EXPECT_FALSE(std::filesystem::exists(pictures));
    // The clearing does not move the stored date forward, so a picture made right afterwards goes
    // with the next call.
    makePicture();
    uitily.deleteFileAtTemporary();
    EXPECT_FALSE(std::filesystem::exists(pictures));
}
