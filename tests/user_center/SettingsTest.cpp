// The settings screen as the logged-in user meets it against the demo world:
// the id row, the cache figure (image cache at once, the download folder
// after its background measure), clearing with its popup, the login gate of
// "个人资料", and the log-out. Also the result popup's entrance, wait and
// exit on the virtual clock, and the about and feature-management screens.
#include "UserCenterFixture.h"

#include "foundation/VMWebClientManager.h"
#include "foundation/XXDownLoadManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/CredentialStore.h"
#include "platform/ImageCache.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UISwitch.h"
#include "support/ScreenReading.h"
#include "user_center/settings/XXAboutCtrl.h"
#include "user_center/settings/XXClearResultCtrl.h"
#include "user_center/settings/XXManageSettingCtrl.h"
#include "user_center/settings/XXPersonSettingCtrl.h"
#include "user_center/settings/XXSettingCell.h"
#include "user_center/settings/XXSettingCtrl.h"
#include "web_api/NSObjectXX.h"
#include "web_api/VMAppShellLink.h"
#include "support/ScreenUnderPopup.h"

#include <fstream>

using namespace ui;

namespace {

// Takes the place of the app's shell and counts the calls without changing any screen, so the
// navigation stack a test sees is the settings screen's own doing.
class RecordingShell : public VMAppShellLink {
public:
    void showLoginScreenAsRoot() override { ++loginGates; }
    // The road every log-out takes to end the session's screens.
    void endSession() override { ++sessionsEnded; }
    int loginGates = 0;
    int sessionsEnded = 0;
};

// Missing folders are created and an existing file is replaced. The stream is a temporary, closed
// at the end of its statement, so the bytes are written out before the function returns.
void writeBytes(const std::filesystem::path& path, size_t bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// The disk part answers through a callback, so the main loop is run until it comes, for ten
// seconds at most. The callback writes to a local variable, which is why the wait has to happen
// before the function returns.
void emptyImageCache()
{
    bool done = false;
    platform::ImageCache::shared().clearDisk([&] { done = true; });
    platform::MainLoop::main().runUntil([&] { return done; }, std::chrono::seconds(10));
    platform::ImageCache::shared().clearMemory();
}

// The image cache, the download folder and the shared shell outlive a single test, so they are
// reset both before and after each one; otherwise one test's bytes would show in the next one's
// cache figure.
class Settings : public user_center_test::UserCenterTest {
protected:
    void SetUp() override
    {
        UserCenterTest::SetUp();
        // Set before a screen is opened, so that login gates and log-outs are counted from the
        // start.
        VMAppShellLink::setShared(shell);
        emptyImageCache();
        std::filesystem::remove_all(downloads());
    }
    void TearDown() override
    {
        VMAppShellLink::setShared({});
        emptyImageCache();
        std::filesystem::remove_all(downloads());
        UserCenterTest::TearDown();
    }
    static std::filesystem::path downloads() { return XXDownLoadManager::instance().getLocalPath(); }
    // Pushes the screen and lays out first the view, then the table, so that a test can read cells
    // straight away. Tests that need the moment before the measure's answer push the screen
    // themselves.
    std::shared_ptr<XXSettingCtrl> open()
    {
        auto settings = make<XXSettingCtrl>();
        push(settings);
        settings->view().layoutIfNeeded();
        settings->tableView()->layoutIfNeeded();
        return settings;
    }
    // Null when the table has no cell for the row or the cell is of another class, so callers
    // check it before use.
    static std::shared_ptr<XXSettingCell> cell(XXSettingCtrl& settings, size_t section, size_t row)
    {
        return std::dynamic_pointer_cast<XXSettingCell>(settings.tableView()->cellForRow({section, row}));
    }
    // The placeholder text turns a missing cell into a readable failed comparison instead of a
    // null dereference.
    static std::string cacheRow(XXSettingCtrl& settings)
    {
        auto c = cell(settings, 1, 0);
        return c ? c->rightLable().text() : "<no cell>";
    }
    // The ASSERT ends this helper only, not the test. settle() lets a screen opened by the tap
    // finish its transition before the test looks at the stack.
    void tapRow(XXSettingCtrl& settings, size_t section, size_t row)
    {
        auto c = cell(settings, section, row);
        ASSERT_TRUE(c);
        UIEvents::tapView(*c);
        settle();
    }
    // The image cache holds bytes of pictures, the download folder more.
    static void fillCaches(size_t pictureBytes, size_t folderBytes)
    {
        if (pictureBytes)
            platform::ImageCache::shared().storeImage("http://pictures/one.jpg", std::vector<uint8_t>(pictureBytes, 7));
        if (folderBytes) {
            // One fifth goes into a subfolder, so the right total needs a measure that descends:
            // 250,000 bytes become 200,000 and 50,000. Subtracting the fifth keeps the sum exact
            // when the size does not divide by five.
            writeBytes(downloads() / "song.mp3", folderBytes - folderBytes / 5);
            writeBytes(downloads() / "lyrics" / "song.mdm", folderBytes / 5);
        }
    }

    // Made anew for each test, so both counters start at zero.
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
};

} // namespace

TEST_F(Settings, TheIdRowShowsTheUserAndOnlyRowsWithoutATextCarryTheArrow)
{
    auto user = std::make_shared<VMCurrentUserItem>();
    user->ID = 12345;
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
    auto settings = open();
    EXPECT_EQ(settings->navigationItem().title, "设置");
    struct Row {
        size_t section, row;
        const char* left;
        bool arrow;
    };
    // The two rows with a text on the right, the id and the cache figure, have no arrow; the two
    // that open a screen have one.
    const Row rows[] = {{0, 0, "ID号", false}, {0, 1, "个人资料", true}, {1, 0, "清理缓存", false}, {1, 1, "关于我们", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.left);
        auto c = cell(*settings, r.section, r.row);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->leftLable().text(), r.left);
        EXPECT_EQ(c->accessoryView() != nullptr, r.arrow);
    }
    EXPECT_EQ(cell(*settings, 0, 0)->rightLable().text(), "12345");
    EXPECT_EQ(user_center_test::rgbText(cell(*settings, 0, 0)->rightLable().textColor()), "51,51,51");
    EXPECT_EQ(user_center_test::rgbText(cell(*settings, 1, 0)->rightLable().textColor()), "216,61,255");
    // The second section starts after a band, two rows of 50 points and another band: 124 points.
    EXPECT_EQ(settings->tableView()->rectForRow({1, 0}).y(), 12 + 50 + 50 + 12) << "12-point bands over the sections";
    test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "user_center", "settings");

    tapRow(*settings, 0, 0);
    EXPECT_EQ(nav->topViewController(), settings.get()) << "the id row does nothing";

    // Without any user item the row asks for a login, rebuilt on the next appearance.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    // Going to the about screen and back gives the settings a new appearance, which is what
    // rebuilds the id row.
    tapRow(*settings, 1, 1);
    EXPECT_EQ(nav->topViewController()->className(), "XXAboutCtrl");
    pop();
    EXPECT_EQ(cell(*settings, 0, 0)->rightLable().text(), "点击登录");
}

// A popup over the settings screen, its first rows or its last: the screen
// stays on screen under the popup's dim.
TEST_F(Settings, APopupOverTheSettingsShowsThemDimmedUnderIt)
{
    for (const bool scrolled : {false, true}) {
        SCOPED_TRACE(scrolled ? "scrolled to its end" : "at its top");
        // Each pass pushes a new settings screen, so the second starts at its top whatever the
        // first did.
        auto settings = open();
        if (scrolled) {
            auto table = settings->tableView();
            // The largest offset is the content's height less the visible height. It is held at 0
            // for a table shorter than its frame, which would otherwise be given a negative
            // offset.
            table->setContentOffset({0, std::max(0.0, table->contentSize().height - table->bounds().height())});
            settle();
        }
        // The helper moves the virtual clock through the function it is given.
        EXPECT_TRUE(test_support::screenDimmedUnderPopup([&](int ms) { advance(ms); }));
    }
}

TEST_F(Settings, TheCacheRowAddsTheDownloadFolderOnceMeasured)
{
    // The bytes put in each place, the figure drawn at first and the figure once the folder is
    // measured.
    struct Case {
        size_t pictures, folder;
        const char* first;
        const char* measured;
    };
    // A megabyte is 1,000,000 bytes here: 1,500,000 reads 1.50M, and the folder's 250,000 more
    // make 1.75M.
    const Case cases[] = {{1'500'000, 250'000, "1.50M", "1.75M"}, {0, 0, "0.00M", "0.00M"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measured);
        emptyImageCache();
        std::filesystem::remove_all(downloads());
        fillCaches(c.pictures, c.folder);
        // Not opened with open(): the main loop must not run between the push and the first
        // reading, or the measure's answer could already be in the figure.
        auto settings = make<XXSettingCtrl>();
        nav->pushViewController(settings, false);
        settings->view().layoutIfNeeded();
        settings->tableView()->layoutIfNeeded();
        // Drawn before the main loop ran the measure's answer: the image cache only.
        EXPECT_EQ(cacheRow(*settings), c.first);
        // Waits for both the stored size and the drawn text, so a measure that never refreshed the
        // row would fail.
        ASSERT_TRUE(pump([&] { return settings->size() == c.folder && cacheRow(*settings) == c.measured; }))
            << cacheRow(*settings);
        nav->popViewController(false);
        settle();
    }
}

TEST_F(Settings, FolderSizeCountsFilesInsideAndNeverFollowsALinkOut)
{
    const auto root = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "settings_measure";
    // Removes what an interrupted earlier run may have left, as old links would make the creation
    // below fail.
    std::filesystem::remove_all(root);
    writeBytes(root / "inside" / "a.bin", 1000);
    writeBytes(root / "inside" / "deeper" / "b.bin", 500);
    writeBytes(root / "outside" / "big.bin", 100'000);
    // One link to a folder and one to a file, both leading to the 100,000 bytes outside. Following
    // either would push the total far beyond the 1,500 bytes really inside.
    std::filesystem::create_directory_symlink(root / "outside", root / "inside" / "linked");
    std::filesystem::create_symlink(root / "outside" / "big.bin", root / "inside" / "big-link.bin");
    EXPECT_EQ(XXSettingCtrl::folderSizeAtPath(root / "inside"), 1500u);
    // A path that does not exist measures 0 and does not throw; the same holds for a single file
    // below.
    EXPECT_EQ(XXSettingCtrl::folderSizeAtPath(root / "missing"), 0u);
    EXPECT_EQ(XXSettingCtrl::fileSizeAtPath(root / "inside" / "a.bin"), 1000);
    EXPECT_EQ(XXSettingCtrl::fileSizeAtPath(root / "nothing"), 0);
    std::filesystem::remove_all(root);
}

TEST_F(Settings, ClearingEmptiesBothCachesThenShowsThePopupOnce)
{
    fillCaches(1'500'000, 250'000);
    std::filesystem::create_directories(std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "settings_kept");
    writeBytes(std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "settings_kept" / "keep.bin", 10);
    // The link is created inside the download folder, which exists by now because fillCaches()
    // wrote files there.
    std::filesystem::create_directory_symlink(std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "settings_kept",
                                              downloads() / "kept-link");
    auto settings = open();
    // The first measure has to be over before the tap, so that the later 0.00M can come only from
    // the clearing.
    ASSERT_TRUE(pump([&] { return cacheRow(*settings) == "1.75M"; })) << cacheRow(*settings);

    // The clearing runs off the main thread and may be over within the
    // transition's time that tapRow lets pass: the loading HUD is read as the
    // tap leaves it.
    auto row = cell(*settings, 1, 0);
    ASSERT_TRUE(row);
    UIEvents::tapView(*row);
    EXPECT_TRUE(ProgressHUD::shared().isVisible());
    EXPECT_EQ(ProgressHUD::shared().status(), "清理中");
    settle();
    // The popup is presented once the clearing has finished, so its appearance is the signal that
    // the caches can be checked.
    ASSERT_TRUE(pump([&] { return nav->presentedViewController() != nullptr; }));
    auto* popup = dynamic_cast<XXClearResultCtrl*>(nav->presentedViewController());
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->bSuc());
    EXPECT_FALSE(ProgressHUD::shared().isVisible());
    EXPECT_EQ(platform::ImageCache::shared().getSize(), 0u);
    EXPECT_FALSE(std::filesystem::exists(downloads().parent_path() / "XXDownLoadPath" / "song.mp3"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "settings_kept" / "keep.bin"))
        << "a link inside the folder goes, never what it points at";
    EXPECT_EQ(cacheRow(*settings), "0.00M");
    advance(400);
    test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "user_center", "settings_cleared");
    // Well beyond the popup's own life of about 1.7 s.
    advance(3000);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    // Runs what is still queued on the main loop; a second popup would show up here.
    drain();
    EXPECT_EQ(nav->presentedViewController(), nullptr) << "one popup only";
    std::filesystem::remove_all(std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "settings_kept");
}

// The first measure's answer reaches the main thread only after a clearing
// began: it never writes its old figure over the cleared one.
TEST_F(Settings, AClearingWinsOverAMeasureThatStartedBeforeIt)
{
    // Only the folder is filled, so an old figure written late would read 0.25M.
    fillCaches(0, 250'000);
    auto settings = make<XXSettingCtrl>();
    nav->pushViewController(settings, false);
    // Called directly after the push, with no turn of the main loop between them, so the measure's
    // answer cannot have been delivered yet.
    settings->clearCache();
    ASSERT_TRUE(pump([&] { return nav->presentedViewController() != nullptr; }));
    // Gives the outdated answer time to arrive before size and row are read.
    drain();
    EXPECT_EQ(settings->size(), 0u);
    EXPECT_EQ(cacheRow(*settings), "0.00M");
    // Lets the popup leave before the fixture is taken down.
    advance(3000);
}

TEST_F(Settings, PersonalDataOpensForAUserAndTheLoginGateForNone)
{
    auto settings = open();
    tapRow(*settings, 0, 1);
    EXPECT_EQ(nav->topViewController()->className(), "XXPersonSettingCtrl");
    pop();
    // The user item is still there, but an ID of 0 counts as nobody logged in, so the same row now
    // leads to the login gate.
    services.me->ID = 0;
    tapRow(*settings, 0, 1);
    EXPECT_EQ(shell->loginGates, 1);
    // The recording shell shows nothing, so the settings screen stays on top.
    EXPECT_EQ(nav->topViewController(), settings.get());
}

TEST_F(Settings, LogOutReportsClearsTheSavedLoginShowsTheChooserAndLeavesTheStack)
{
    auto& defaults = platform::UserDefaults::standard();
    // The three saved values and the login file below are what the log-out has to remove; they are
    // planted here so that their absence afterwards means something.
    defaults.set("UDID", "13800000001");
    defaults.set("Password", "sealed");
    defaults.set("logintype", "PHONE");
    std::filesystem::create_directories(NSObjectXX::loginInfoPath().parent_path());
    writeBytes(NSObjectXX::loginInfoPath(), 20);
    // Drops the requests made so far, so the statistics report found at the end belongs to this
    // log-out.
    services.peer.clearRequests();
    auto settings = open();

    ASSERT_TRUE(settings->logoutButton());
    EXPECT_EQ(settings->logoutButton()->titleLabel().text(), "退出登录");
    UIEvents::tapView(*settings->logoutButton());
    settle();
    EXPECT_EQ(shell->loginGates, 1);
    EXPECT_EQ(shell->sessionsEnded, 1) << "the session's screens end as on a forced log-out";
    EXPECT_EQ(nav->topViewController(), home.get()) << "popped, so the me tab shows its root after a new login";
    EXPECT_EQ(services.me->ID, 0);
    for (const char* key : {"UDID", "Password", "logintype"})
        EXPECT_TRUE(defaults.objectForKey(key).is_null()) << key;
    // Asked through the app's own file layer first. The disk itself is read after flush(), because
    // DiskWriter's work may still be waiting until then.
    EXPECT_FALSE(platform::files::exists(NSObjectXX::loginInfoPath()));
    ASSERT_TRUE(platform::DiskWriter::shared().flush());
    EXPECT_FALSE(std::filesystem::exists(NSObjectXX::loginInfoPath())) << "nor on the disk";
    // The report may reach the peer after the screens have changed, so it is waited for. It is
    // recognised by the state 2 inside its log parameter.
    ASSERT_TRUE(pump([&] {
        for (const auto& request : services.peer.requests())
            if (request.path == "/statistics/statistics" && request.param("log").find("\"state\":2") != std::string::npos)
                return true;
        return false;
    }));
}

// --- The result popup ---------------------------------------------------------------

class ResultPopup : public user_center_test::UserCenterTest {
protected:
    // Presents over the home screen and picks the popup up from the navigation controller. The
    // shared pointer keeps it alive after its dismissal, so tests can still refer to it. Null when
    // nothing was presented or the screen is of another class.
    std::shared_ptr<XXClearResultCtrl> present(const std::string& image = {})
    {
        XXClearResultCtrl::present(*home, true, image);
        auto popup = std::dynamic_pointer_cast<XXClearResultCtrl>(nav->presentedViewController()
                                                                       ? nav->presentedViewController()->shared_from_this()
                                                                       : nullptr);
        return popup;
    }
    // The position as drawn at this moment of the animation; frame() would give the end of the
    // running step.
    static double top(XXClearResultCtrl& popup) { return popup.centerView()->presentationFrame().y(); }
};

TEST_F(ResultPopup, ThePictureRisesBouncesAndGoesByItself)
{
    auto popup = present();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->centerView());
    // With success and no image name given, this is the picture chosen.
    EXPECT_EQ(popup->centerView()->image()->name(), "clearCacheSuc");
    EXPECT_DOUBLE_EQ(popup->centerView()->frame().x(), (375 - popup->centerView()->frame().width()) / 2);
    EXPECT_NEAR(top(*popup), 667, 1) << "from the bottom";
    // The clock now stands just before the end of the first step at 0.2 s.
    advance(199);
    EXPECT_NEAR(top(*popup), 219, 1.5) << "first step";
    advance(3);
    // At 0.202 s the picture is already 5 points above its resting place of 219, with no slide
    // between.
    EXPECT_NEAR(top(*popup), 214, 1.5) << "the jump at once";
    advance(196);
    // At 0.398 s it has sunk to 5 points below the resting place.
    EXPECT_NEAR(top(*popup), 224, 1.5);
    // A tap during the entrance does nothing.
    UIEvents::tapView(*popup->alphaView());
    EXPECT_FALSE(popup->waitingForTap());
    // Brings the clock to 0.7 s, the end of the entrance, from which taps are accepted.
    advance(302);
    EXPECT_NEAR(top(*popup), 219, 0.01);
    EXPECT_TRUE(popup->waitingForTap());
    test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "user_center", "result_popup");
    // Untouched: 0.5 s of waiting and 0.5 s of exit, about 1.6 s in all.
    advance(800);
    EXPECT_EQ(nav->presentedViewController(), popup.get()) << "still sliding out at 1.5 s";
    // A larger y is further down, so the picture leaves the way it came.
    EXPECT_GT(top(*popup), XXClearResultCtrl::kRestY);
    advance(200);
    EXPECT_EQ(nav->presentedViewController(), nullptr) << "gone at 1.7 s";
}

TEST_F(ResultPopup, TheFirstTapAfterTheEntranceEndsItOnce)
{
    auto popup = present("rechargeSuc_");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->centerView()->image()->name(), "rechargeSuc_");
    advance(700);
    ASSERT_TRUE(popup->waitingForTap());
    // Tapped at 0.7 s, so this exit ends at 1.2 s.
    UIEvents::tapView(*popup->alphaView());
    EXPECT_FALSE(popup->waitingForTap()) << "the recognizer is gone with the first tap";
    advance(100);
    UIEvents::tapView(*popup->alphaView());
    // The cancelled delayed exit would have come 0.5 s after the entrance.
    advance(450);
    // The clock reads 1.25 s. The untouched popup would stay until 1.7 s, and an exit started
    // again by the second tap, at 0.8 s, would last until 1.3 s.
    EXPECT_EQ(nav->presentedViewController(), nullptr) << "the tap's exit, 0.5 s long";
    int presents = 0;
    // A new screen is presented on the same controller, and the counter shows that its completion
    // ran exactly once.
    nav->presentViewController(make<UIViewController>(), false, [&] { ++presents; });
    settle();
    EXPECT_EQ(presents, 1) << "nothing of the popup is left to dismiss a later screen";
    nav->dismissViewController(false);
}

// --- About and feature management -------------------------------------------------

TEST_F(Settings, AboutShowsTheVersionLineAndTheShareSwitchIsOnAtEveryOpening)
{
    // The text in brackets is fixed; only the version before it comes from the argument.
    EXPECT_EQ(XXAboutCtrl::versionText("2.4.5"), "版本号:V2.4.5 (9.23)");
    auto settings = open();
    tapRow(*settings, 1, 1);
    auto* about = dynamic_cast<XXAboutCtrl*>(nav->topViewController());
    ASSERT_TRUE(about);
    EXPECT_EQ(about->navigationItem().title, "关于我们");
    // The start and the last seven characters are checked, not the version between them, so the
    // test holds for whatever version the app reports.
    EXPECT_EQ(about->versionLable()->text().rfind("版本号:V", 0), 0u);
    EXPECT_EQ(about->versionLable()->text().substr(about->versionLable()->text().size() - 7), " (9.23)");
    test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "user_center", "about");
    pop();

    // The first pass leaves the switch off. The second finds it on again, so the setting is not
    // carried from one opening to the next.
    for (int opening = 0; opening < 2; ++opening) {
        // Opened by a direct call, as none of the rows listed in the first test leads to this
        // screen.
        settings->zovuManageCtrl();
        settle();
        auto* manage = dynamic_cast<XXManageSettingCtrl*>(nav->topViewController());
        ASSERT_TRUE(manage);
        EXPECT_EQ(manage->navigationItem().title, "功能管理");
        EXPECT_EQ(manage->lable()->text(), "直播分享");
        EXPECT_TRUE(manage->shareSwitch()->isOn()) << "opening " << opening;
        UIEvents::tapView(*manage->shareSwitch());
        EXPECT_FALSE(manage->shareSwitch()->isOn());
        pop();
    }
}
