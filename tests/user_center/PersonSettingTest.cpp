// The personal data screen as the logged-in user meets it against the demo
// world: its rows, heights and hairlines (also on reused cells), the sex
// sheet, the birthday bar, the avatar from the camera and the library, and a
// nickname saved in the editor that shows on return from the server's answer.
#include "UserCenterFixture.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIImagePickerController.h"
#include "support/ScreenReading.h"
#include "user_center/settings/CB_ToolbarView.h"
#include "user_center/settings/XXEditUserNameViewController.h"
#include "user_center/settings/XXPersonSettingCtrl.h"
#include "user_center/settings/XXSettingCell.h"

#include "web_api/NSObjectXX.h"

#include <set>
#include <unistd.h>

using namespace ui;
using user_center_test::kAvatar;
using user_center_test::kEditInfo;

namespace {

// Fixture for the personal data screen: it gives the logged-in user known values and a photo
// library folder of its own, and its helpers read results back from the screen, the key window and
// the peer's request log. Cells, mask and bar are looked up anew at each call, because a reload or
// a closed bar makes an earlier pointer stale.
class PersonSetting : public user_center_test::UserCenterTest {
protected:
    // The base set-up runs first, since the lines below write into the user and the services it
    // provides. The values chosen here are the ones the tests expect: sex 0 is shown as 男, and an
    // empty signature leaves its row with only the arrow.
    void SetUp() override
    {
        UserCenterTest::SetUp();
        // The process id keeps test programs running side by side out of each other's folder; a
        // folder left behind under the same id is emptied before use.
        library = std::filesystem::temp_directory_path() / ("velmora-person-library-" + std::to_string(getpid()));
        std::filesystem::remove_all(library);
        std::filesystem::create_directories(library);
        std::filesystem::copy_file(std::filesystem::path(VELMORA_FIXTURES_DIR) / "ui" / "Default_Image_big.png",
                                   library / "portrait.png");
        platform::UserDefaults::standard().set("PhotoLibraryFolder", library.string());
        platform::UserDefaults::standard().set("MediaCaptureSource", "synthetic");
        services.me->setName("Sandboxer");
        services.me->sexType = 0;
        services.me->setBrithdayString("1990-01-01");
        services.me->setUserIntro("");
        // The stored photo number starts equal to the world's, so the avatar test can tell an
        // upload's new number by the two differing.
        services.me->setPhoneNum(services.world->user(services.me->ID)->photoNumber);
        // The helpers count over the whole log, so what set-up itself asked for must not be in it.
        services.peer.clearRequests();
    }
    void TearDown() override
    {
        // The defaults are shared by the whole process; a key left here would point later tests at
        // a folder that the next lines delete.
        platform::UserDefaults::standard().removeObjectForKey("PhotoLibraryFolder");
        platform::UserDefaults::standard().removeObjectForKey("MediaCaptureSource");
        std::filesystem::remove_all(library);
        UserCenterTest::TearDown();
    }
    // Pushes a new screen and lays out first its view, then its table, so that rows can be asked
    // for their cells straight away.
    std::shared_ptr<XXPersonSettingCtrl> open()
    {
        auto screen = make<XXPersonSettingCtrl>();
        push(screen);
        screen->view().layoutIfNeeded();
        screen->tableView()->layoutIfNeeded();
        return screen;
    }
    // Gives null both when the row has no cell and when its cell is of another class, so callers
    // that assert on it check both.
    static std::shared_ptr<XXSettingCell> cell(XXPersonSettingCtrl& screen, size_t section, size_t row)
    {
        return std::dynamic_pointer_cast<XXSettingCell>(screen.tableView()->cellForRow({section, row}));
    }
    // A missing cell records a failure and skips the tap, but the fatal assertion leaves only this
    // helper; the calling test goes on.
    void tapRow(XXPersonSettingCtrl& screen, size_t section, size_t row)
    {
        auto c = cell(screen, section, row);
        ASSERT_TRUE(c);
        UIEvents::tapView(*c);
        settle();
    }
    // The hairlines in the cell's content view.
    static std::vector<Rect> lines(XXSettingCell& c)
    {
        // A hairline is recognised by its height alone. 0.5 is exact in binary, so comparing with
        // == is sound. The frames come in subview order, and the expected lists have to name them
        // in that order.
        std::vector<Rect> found;
        for (const auto& view : c.contentView().subviews())
            if (view->frame().height() == 0.5)
                found.push_back(view->frame());
        return found;
    }
    // The birthday bar's mask hangs in the key window, not in the screen's view; null means that
    // no bar is up.
    static UIView* mask() { return UIApplication::sharedApplication().keyWindow()->viewWithTag(XXPersonSettingCtrl::kMaskTag); }
    // Counts the window's direct subviews, because a lookup by tag yields one view and would not
    // show a second mask.
    static size_t masks()
    {
        size_t n = 0;
        for (const auto& view : UIApplication::sharedApplication().keyWindow()->subviews())
            n += view->tag() == XXPersonSettingCtrl::kMaskTag;
        return n;
    }
    // Searches only inside the mask, so it is null as soon as the mask is gone.
    CB_ToolbarView* bar() { return mask() ? dynamic_cast<CB_ToolbarView*>(mask()->viewWithTag(XXPersonSettingCtrl::kBarTag)) : nullptr; }
    // Copies of the profile edits in the order of the log: front() is the oldest since the log was
    // last cleared, not the latest.
    std::vector<peers::HttpPeerRequest> edits() const
    {
        std::vector<peers::HttpPeerRequest> found;
        for (const auto& r : services.peer.requests())
            if (r.path == kEditInfo)
                found.push_back(r);
        return found;
    }
    static std::shared_ptr<VMCurrentUserItem> me() { return VMWebClientManager::defaultWebClient().currentUserItem(); }
    // A set, so asking twice for one address counts once; growth means that a new address was
    // asked for. The rfind from position 0 tests for the prefix.
    std::set<std::string> avatarsAsked() const
    {
        std::set<std::string> paths;
        for (const auto& r : services.peer.requests())
            if (r.path.rfind("/pic/avatar/", 0) == 0)
                paths.insert(r.path);
        return paths;
    }
    // Returns an empty string before the first toast, which lets a test wait for one by waiting
    // for text.
    std::string lastToast() const
    {
        const auto& history = ToastCenter::defaultCenter().history();
        return history.empty() ? std::string() : history.back();
    }
    // Climbs from the screen through its parents, since the picker may be presented by a
    // controller around it. The first presentation found decides: if it is not an image picker,
    // the result is null.
    UIImagePickerController* picker(XXPersonSettingCtrl& screen)
    {
        for (UIViewController* at = &screen; at; at = at->parentViewController())
            if (at->presentedViewController())
                return dynamic_cast<UIImagePickerController*>(at->presentedViewController());
        return nullptr;
    }
    // Counts only names beginning with IMG_, so the portrait.png that set-up copies in is left out
    // and the count starts at 0.
    size_t albumPictures() const
    {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(library))
            n += entry.path().filename().string().rfind("IMG_", 0) == 0;
        return n;
    }

    std::filesystem::path library;
};

} // namespace

TEST_F(PersonSetting, RowsHeightsAndHairlinesFollowTheirPositionAlsoOnReusedCells)
{
    auto screen = open();
    EXPECT_EQ(screen->navigationItem().title, "个人资料");
    struct Row {
        size_t section, row;
        const char* left;
        std::string right;
        double height;
        std::vector<Rect> lines;
    };
    const double W = 375;
    // Taken from the user and not written as a number, because the age for 1990-01-01 depends on
    // the day the test runs.
    const std::string age = services.me->ageString();
    ASSERT_FALSE(age.empty());
    // The lower line sits half a point above the row's end: 70 - 0.5 = 69.5 and 45 - 0.5 = 44.5. A
    // section's first row also has a line at its top, its last row's lower line spans the full
    // width, and the rows before the last start at 15 and are 375 - 15 = 360 wide.
    const Row rows[] = {
        {0, 0, "头像", "", 70, {Rect(0, 0.5, W, 0.5), Rect(0, 69.5, W, 0.5)}},
        {1, 0, "昵称", "Sandboxer >", 45, {Rect(0, 0.5, W, 0.5), Rect(15, 44.5, W - 15, 0.5)}},
        {1, 1, "性别", "男 >", 45, {Rect(15, 44.5, W - 15, 0.5)}},
        {1, 2, "年龄", age + " >", 45, {Rect(15, 44.5, W - 15, 0.5)}},
        {1, 3, "个人签名", ">", 45, {Rect(0, 44.5, W, 0.5)}},
    };
    // Drawn, then drawn again from reused cells after the avatar arrived.
    ASSERT_TRUE(pump([&] {
        // The cell may be missing or still without a picture while the download runs, and the
        // placeholder does not count as arrival.
        auto avatar = cell(*screen, 0, 0);
        return avatar && avatar->rightImageView().image() && avatar->rightImageView().image()->name() != "Default_Image";
    })) << "the avatar is downloaded into the first row";
    // The second pass sees the cells after a reload. Whole lists of lines are compared, so a line
    // kept from a cell's former position fails as surely as a missing one.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.left) + " pass " + std::to_string(pass));
            auto c = cell(*screen, r.section, r.row);
            ASSERT_TRUE(c);
            EXPECT_EQ(c->leftLable().text(), r.left);
            EXPECT_EQ(c->rightLable().text(), r.right);
            EXPECT_EQ(user_center_test::rgbText(c->rightLable().textColor()), "51,51,51");
            EXPECT_EQ(screen->tableView()->rectForRow({r.section, r.row}).height(), r.height);
            EXPECT_EQ(lines(*c), r.lines);
            // A cell that held the avatar must drop it when it is reused for a text row.
            EXPECT_EQ(c->rightImageView().image() != nullptr, r.section == 0);
        }
        // A reload hands the cells out again in another order.
        screen->tableView()->reloadData();
        screen->tableView()->layoutIfNeeded();
    }
    EXPECT_EQ(cell(*screen, 1, 3)->centerLable().text(), services.me->userIntro()) << "the getter's text when empty";
    test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "user_center", "personal_data");
}

TEST_F(PersonSetting, TheSexSheetSavesOnlyAChangeAndNeverThePlaceholderAsSignature)
{
    auto screen = open();
    struct Case {
        int64_t button;
        bool sends;
    };
    // Button 0 is the sex already stored, 2 is cancel, and 1 is the change. The log is not cleared
    // between cases, so the one that sends must come last for the others to expect 0 edits.
    for (const Case c : {Case{0, false}, Case{2, false}, Case{1, true}}) {
        SCOPED_TRACE(c.button);
        tapRow(*screen, 1, 1);
        ASSERT_FALSE(UIActionSheet::visibleSheets().empty());
        auto sheet = UIActionSheet::visibleSheets().back();
        EXPECT_EQ(sheet->tag(), XXPersonSettingCtrl::kSexSheetTag);
        EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"男", "女", "取消"}));
        UIEvents::tapView(*sheet->buttons()[c.button]);
        settle();
        // A request that should come can be waited for; one that should not come can't, so the
        // queued work is run out before counting.
        if (c.sends)
            ASSERT_TRUE(pump([&] { return !edits().empty(); }));
        else
            drain();
        EXPECT_EQ(edits().size(), c.sends ? 1u : 0u);
    }
    const auto sent = edits().front();
    EXPECT_EQ(sent.param("user_sex"), "1");
    // The screen shows the getter's text for an empty signature; this checks that such text does
    // not travel to the server along with the sex.
    EXPECT_EQ(sent.param("user_intro"), "") << "an empty signature stays empty";
    ASSERT_TRUE(pump([&] { return cell(*screen, 1, 1)->rightLable().text() == "女 >"; }));
}

TEST_F(PersonSetting, TheBirthdayBarSavesTheDayAndClosesAtOnceEvenWhenTheSaveFails)
{
    auto screen = open();
    // Kept to show that the failed save leaves the row alone and that the working one changes it.
    const std::string oldAge = cell(*screen, 1, 2)->rightLable().text();
    tapRow(*screen, 1, 2);
    ASSERT_TRUE(bar());
    ASSERT_TRUE(screen->datePickerView());
    EXPECT_EQ(bar()->frame().y(), 667 - XXPersonSettingCtrl::kBarHeight) << "risen, in the mask's coordinates";
    const auto max = screen->datePickerView()->maximumDate();
    ASSERT_TRUE(max);
    // The limit was set a moment before this check, so it is compared with now within an hour, on
    // either side.
    EXPECT_LE(std::chrono::abs(*max - std::chrono::system_clock::now()), std::chrono::hours(1)) << "no day after today";
    test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "user_center", "birthday_bar");

    // The mask covers the rows, so only the row's own operation can come again.
    screen->editAge();
    EXPECT_EQ(masks(), 1u) << "a second call makes no second bar";

    // The picker opened on the stored day; the user turns it to a leap day.
    std::tm day{};
    // tm_year counts from 1900 and tm_mon from 0, so 100, 1 and 29 mean 29 February 2000, sent as
    // 2000-02-29.
    day.tm_year = 2000 - 1900;
    day.tm_mon = 1;
    day.tm_mday = 29;
    // Noon keeps the day clear of midnight, and -1 lets mktime work out whether summer time
    // applies.
    day.tm_hour = 12;
    day.tm_isdst = -1;
    screen->datePickerView()->setDate(std::chrono::system_clock::from_time_t(std::mktime(&day)));
    // The failure must be in place before the tap that sends the save, and it holds until it is
    // set back to None below.
    services.peer.fail("POST", kEditInfo, peers::HttpPeerFailure::ServerError);
    UIEvents::tapView(bar()->doneButton());
    advance(400);
    EXPECT_EQ(masks(), 0u) << "closed without waiting for the answer";
    EXPECT_EQ(screen->datePickerView(), nullptr);
    ASSERT_TRUE(pump([&] { return !edits().empty(); }));
    EXPECT_EQ(edits().front().param("user_birth"), "2000-02-29");
    ASSERT_TRUE(pump([&] { return !lastToast().empty(); }));
    EXPECT_EQ(cell(*screen, 1, 2)->rightLable().text(), oldAge);

    // A working save shows the new age from the answer.
    services.peer.fail("POST", kEditInfo, peers::HttpPeerFailure::None);
    tapRow(*screen, 1, 2);
    // Closing the bar dropped the former picker, so the date has to be set again on the one this
    // tap made.
    screen->datePickerView()->setDate(std::chrono::system_clock::from_time_t(std::mktime(&day)));
    UIEvents::tapView(bar()->doneButton());
    settle();
    ASSERT_TRUE(pump([&] { return cell(*screen, 1, 2)->rightLable().text() != oldAge; }));
    // Read from the shared current user, so the answer has reached more than the row's label.
    EXPECT_EQ(me()->birthYear, 2000);

    // Cancel, a tap on the mask, and leaving the screen with the bar up all take it away.
    tapRow(*screen, 1, 2);
    UIEvents::tapView(bar()->cancelButton());
    advance(400);
    EXPECT_EQ(masks(), 0u);
    tapRow(*screen, 1, 2);
    UIEvents::tap(window(), Point{180, 100});
    advance(400);
    EXPECT_EQ(masks(), 0u);
    // The tap had to end at the mask; had it reached a row beneath, an editor could now be on top.
    EXPECT_EQ(nav->topViewController(), screen.get());
    tapRow(*screen, 1, 2);
    ASSERT_EQ(masks(), 1u);
    // The mask belongs to the window and would outlive the screen's view, so leaving the screen
    // has to remove it.
    pop();
    EXPECT_EQ(masks(), 0u);
}

TEST_F(PersonSetting, ACameraPictureIsUploadedAndKeptALibraryOneOnlyUploaded)
{
    auto screen = open();
    ASSERT_TRUE(pump([&] { return !avatarsAsked().empty(); }));
    const auto before = avatarsAsked();
    ASSERT_TRUE(pump([&] { return cell(*screen, 0, 0)->rightImageView().image() != nullptr; }));
    // Kept to be compared at the end, when the uploaded picture must have replaced it.
    const auto worldsPicture = cell(*screen, 0, 0)->rightImageView().image();
    struct Case {
        const char* button;
        bool camera;
        bool cancel;
    };
    const Case cases[] = {{"拍照", true, false}, {"从相册选择", false, false}, {"从相册选择", false, true}};
    // A running total over all cases: 1 after the camera, 2 after the library, and still 2 after
    // the cancelled choice.
    size_t uploads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.cancel ? " cancelled" : ""));
        tapRow(*screen, 0, 0);
        auto* button = [&]() -> UIView* {
            // A depth-first search for the first button with the wanted title. It is a named
            // std::function because the lambda calls itself; it starts at the window, so it need
            // not know where the buttons were put.
            std::function<UIView*(UIView&)> find = [&](UIView& at) -> UIView* {
                if (auto* b = dynamic_cast<UIButton*>(&at); b && b->titleLabel().text() == c.button)
                    return b;
                for (const auto& sub : at.subviews())
                    if (auto* hit = find(*sub))
                        return hit;
                return nullptr;
            };
            return find(window());
        }();
        ASSERT_TRUE(button);
        UIEvents::tapView(*button);
        settle();
        auto* chooser = picker(*screen);
        ASSERT_TRUE(chooser);
        // Both counts are taken before the picker is used, as the upload and the saved file may
        // follow at once.
        const size_t sent = services.peer.count(kAvatar);
        const size_t album = albumPictures();
        if (c.cancel) {
            chooser->cancel();
        } else if (c.camera) {
            ASSERT_TRUE(chooser->takePicture());
        } else {
            ASSERT_TRUE(chooser->pickImageAtIndex(0));
        }
        if (!c.cancel) {
            ASSERT_TRUE(pump([&] { return services.peer.count(kAvatar) == sent + 1; }));
            ++uploads;
        } else {
            drain();
        }
        settle();
        EXPECT_EQ(services.peer.count(kAvatar), uploads);
        // Only the camera adds a file: the album goes from 0 to 1, then stays at 1 for both
        // library cases.
        EXPECT_EQ(albumPictures(), album + (c.camera ? 1 : 0));
        EXPECT_EQ(picker(*screen), nullptr);
    }
    // A successful upload gives a new photo number: the avatar is asked anew
    // at its new address, which the demo world serves from the upload, and
    // the row shows the uploaded picture.
    ASSERT_TRUE(pump([&] { return avatarsAsked().size() > before.size(); }));
    EXPECT_NE(me()->storedPhoneNum(), services.world->user(me()->ID)->photoNumber);
    // The address joins user id, photo number and size: id 7 with number 42 would give
    // /pic/avatar/7_42_200*200.jpg. A new number therefore makes a new address.
    const std::string newAddress = "/pic/avatar/" + std::to_string(me()->ID) + "_"
                                   + std::to_string(me()->storedPhoneNum()) + "_200*200.jpg";
    EXPECT_EQ(avatarsAsked().count(newAddress), 1u) << newAddress;
    ASSERT_TRUE(services.world->uploadedAvatar(me()->ID, me()->storedPhoneNum(), false));
    ASSERT_TRUE(pump([&] { return cell(*screen, 0, 0)->rightImageView().image() != worldsPicture; }))
        << "the new address answered and the row took its picture";
    const auto shown = cell(*screen, 0, 0)->rightImageView().image();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), (Size{200, 200}));
    test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "user_center", "personal_data_new_avatar");
}

TEST_F(PersonSetting, ANickNameSavedInTheEditorShowsOnReturnFromTheServersAnswer)
{
    auto screen = open();
    tapRow(*screen, 1, 0);
    // The nickname and signature rows open the same class of editor; the first is read through its
    // text field, the second through its text view.
    auto* editor = dynamic_cast<XXEditUserNameViewController*>(nav->topViewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->textField());
    EXPECT_EQ(editor->textField()->text(), "Sandboxer");
    editor->textField()->setText("晨光");
    editor->doSaveClick();
    // The save closes the editor by itself. The editor pointer does not own it and is not used
    // after this point.
    ASSERT_TRUE(pump([&] { return nav->topViewController() == screen.get(); }));
    settle();
    EXPECT_EQ(cell(*screen, 1, 0)->rightLable().text(), "晨光 >");
    // And the service keeps it: the next profile reads it back.
    std::string fetched;
    NSObjectXX api;
    // A failure also fills the string, so the wait below ends either way and the comparison shows
    // which it was. The callback writes to a local by reference, so the test must wait for it
    // before leaving.
    api.GetUserInfo(me()->ID, platform::sessionFree([&](bool ok, std::shared_ptr<VMUserItem> user, const std::string&) {
        fetched = ok && user ? user->name() : "<failed>";
    }));
    ASSERT_TRUE(pump([&] { return !fetched.empty(); }));
    EXPECT_EQ(fetched, "晨光");

    tapRow(*screen, 1, 3);
    auto* intro = dynamic_cast<XXEditUserNameViewController*>(nav->topViewController());
    ASSERT_TRUE(intro);
    ASSERT_TRUE(intro->textView());
    // The editor must not offer the getter's text for an empty signature as if the user had
    // written it.
    EXPECT_EQ(intro->textView()->text(), "") << "an empty signature opens empty";
}

