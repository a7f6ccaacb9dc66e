// The family strip as a viewer meets it: the family button of a live room
// whose anchor has a family slides out the family's anchors from the demo
// world's list service; the anchor on screen wears the ring and a tap on
// another live anchor has the room screen switch to his room, while one not
// on mic is refused with the service's words; further pages come one at a
// time; names too wide for their plate run across it.
#include "RecordingPanelServices.h"
#include "RoomScreenFixture.h"

#include "foundation/VMWebClientManager.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/UIXInfoButton.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMOnMicListView.h"
#include "model/ModelContext.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "foundation/WQSize.h"
#include "platform/Utf16.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"

#include <chrono>

using live_room_test::LiveRoomTest;
using live_room_test::ViewerRoomScreen;
using namespace std::chrono_literals;

namespace {

// Drives the strip against a loopback peer that plays both the list service and the image host.
// Two kinds of waiting are mixed: advance() moves slides and fades on by exact milliseconds, while
// pump() runs the loop until an HTTP answer has come in. enter() has to come before openStrip(),
// and head() finds buttons after the strip has been filled and laid out.
class FamilyStrip : public ViewerRoomScreen {
protected:
    void SetUp() override
    {
        ViewerRoomScreen::SetUp();
        // This has to follow the base SetUp and precede enter(), so that the room's panel calls go
        // out over HTTP to the peer set up below.
        LiveRoomPanelServices::install(nullptr); // the real web calls
        peer.serve(peers::serviceRoutes(world));
        VMWebClientManager::defaultWebClient().setListServiceHost(peer.url("/"));
        model::setImageHost("http://127.0.0.1:" + std::to_string(peer.port()));
    }
    void TearDown() override
    {
        // Both hosts are process-wide settings, while the peer is a member that dies with the
        // fixture. Left in place, they would point the next test at a port nobody answers.
        VMWebClientManager::defaultWebClient().setListServiceHost("");
        model::setImageHost("");
        ViewerRoomScreen::TearDown();
    }
    // The viewer in the live room 80001 of the family's first anchor.
    void enter(int64_t familyId = peers::ServiceWorld::kFamilyId)
    {
        VMTempData::instance().isMine = false;
        VMTempData::instance().iRoomType = true;
        auto anchor = std::make_shared<VMUserItem>();
        anchor->ID = 2001;
        anchor->setName("Anchor Lin");
        // The family id decides whether the button shows: 7 in the default case, 0 for an anchor
        // without a family, whose button stays hidden.
        anchor->familyID = familyId;
        VMDirectSeedingOpener::ViewerEntry entry;
        entry.entry = {{"roomid", "80001"}, {"stype", 1}, {"id", "2001"}, {"url", live_room_test::kPull}};
        entry.anchor = anchor;
        entry.pullUrl = live_room_test::kPull;
        room = VMDirectSeedingOpener::openViewerRoom(*root, entry);
        advance(0);
        // The test plays the room server here, handing the screen its login success and first user
        // list by direct calls, so a room connection is not needed.
        room->OnLoginRoomSucc();
        room->OnUserListRefresh();
        advance(1000);
    }
    VMDirectCoverView& cover() { return *room->coverView(); }
    VMOnMicListView& strip() { return *cover().onMicList(); }
    // Returns as soon as the condition holds. The 20 s are a ceiling for a slow machine, not a
    // time that a passing test spends.
    static bool pump(const std::function<bool()>& done) { return loop().runUntil(done, 20s); }
    size_t asked(const std::string& path) const { return peer.count("/cgi-bin/" + path); }
    // The requests of a program, their fields in the order the client names them.
    std::vector<std::string> queries(const std::string& path, std::vector<std::string> fields) const
    {
        // Fields are put in the caller's order, so a comparison does not depend on how the client
        // orders its query. Limit, familyid and pageid give "limit=10&familyid=7&pageid=1". A
        // parameter that is not named here goes unnoticed.
        std::vector<std::string> out;
        for (const auto& request : peer.requests())
            if (request.path == "/cgi-bin/" + path) {
                std::string query;
                for (const auto& field : fields)
                    query += (query.empty() ? "" : "&") + field + "=" + request.param(field);
                out.push_back(query);
            }
        return out;
    }
    std::vector<std::string> pages() const { return queries("get_anchor_list.fcgi", {"limit", "familyid", "pageid"}); }
    std::vector<std::string> details() const { return queries("anchor_detail.fcgi", {"anchorid"}); }
    int logins(const std::string& roomId) const
    {
        int n = 0;
        // rfind with position 0 is a prefix test. The space after the room id keeps 80002 from
        // also matching a longer id such as 800021.
        for (const auto& call : services->calls())
            n += call.rfind("liveZovuUserLoginRoom " + roomId + " ", 0) == 0;
        return n;
    }
    void openStrip()
    {
        // A failed ASSERT leaves this helper but not the test that called it, so later failures in
        // the same test may just be consequences of this one.
        ASSERT_FALSE(cover().zovuMicListButton()->isHidden());
        ASSERT_TRUE(ui::UIEvents::tapView(*cover().zovuMicListButton()));
        ASSERT_TRUE(pump([&] { return strip().dataArray().size() == 4; }));
        advance(300);
        // head() looks through visible cells, so the cells for the four anchors must be laid out
        // before a test asks for one.
        window->layoutIfNeeded();
    }
    // Gives null when the anchor is not in a visible cell. The pointer cast of the any also yields
    // null for another payload type instead of throwing. The button belongs to its cell, so look
    // it up again after the list changes rather than keeping the pointer.
    UIXInfoButton* head(int64_t anchorId)
    {
        for (const auto& cell : strip().collectionView().visibleCells())
            if (auto* button = dynamic_cast<UIXInfoButton*>(cell->contentView().viewWithTag(VMOnMicListView::kHeadTag))) {
                const auto* user = std::any_cast<std::shared_ptr<VMUserItem>>(&button->info());
                if (user && *user && (*user)->ID == anchorId)
                    return button;
            }
        return nullptr;
    }
    static bool ringed(ui::UIView& head) { return head.viewWithTag(VMOnMicListView::kRingTag) != nullptr; }

    std::shared_ptr<peers::ServiceWorld> world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer peer;
};

TEST_F(FamilyStrip, TheButtonShowsTheFamilysAnchorsWithTheRingOnTheAnchorOnScreen)
{
    enter();
    ui::UIView* container = cover().micListBkView();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->alpha(), 0);
    // The container comes in 0.2 s: half-way at 0.1 s, at x W - 80 and fully
    // opaque at 0.2 s.
    ASSERT_TRUE(ui::UIEvents::tapView(*cover().zovuMicListButton()));
    advance(0);
    advance(100);
    // A wide band around the half-way value 0.5 checks that the fade is under way without fixing
    // its curve.
    EXPECT_GT(container->presentationAlpha(), 0.3);
    EXPECT_LT(container->presentationAlpha(), 0.7);
    advance(100);
    EXPECT_EQ(container->presentationAlpha(), 1);
    EXPECT_EQ(container->presentationFrame().x(), 375 - 80);
    ASSERT_TRUE(pump([&] { return strip().dataArray().size() == 4; }));
    advance(300);
    window->layoutIfNeeded();
    EXPECT_EQ(pages(), std::vector<std::string>{"limit=10&familyid=7&pageid=1"});
    std::vector<int64_t> ids;
    for (const auto& user : strip().dataArray())
        ids.push_back(user->ID);
    EXPECT_EQ(ids, peers::ServiceWorld::familyAnchors());
    EXPECT_EQ(strip().curUserID(), 2001);
    EXPECT_EQ(container->presentationFrame().x(), 375 - 80);
    EXPECT_EQ(container->presentationAlpha(), 1);
    EXPECT_EQ(cover().zovuMicListButton()->alpha(), 0);

    UIXInfoButton* lin = head(2001);
    UIXInfoButton* mei = head(2002);
    ASSERT_TRUE(lin && mei);
    EXPECT_TRUE(ringed(*lin));
    // The ring stands in place of the plain border: the anchor on screen has a ring and width 0,
    // the others no ring and width 2.
    EXPECT_EQ(lin->borderWidth(), 0);
    EXPECT_FALSE(ringed(*mei));
    EXPECT_EQ(mei->borderWidth(), 2);
    EXPECT_EQ(mei->frame(), ui::Rect(0, 0, 64, 64));
    EXPECT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-family-strip.png"));

    // Tapping the anchor on screen asks nothing.
    ASSERT_TRUE(ui::UIEvents::tapView(*lin));
    // The condition cannot come true, so this is a plain 200 ms wait. It gives a wrongly sent
    // request time to reach the peer before the count is read as zero.
    loop().runUntil([] { return false; }, 200ms);
    EXPECT_EQ(asked("anchor_detail.fcgi"), 0u);

    // A tap beside the strip puts it away and brings the button back.
    ui::UIEvents::tap(*window, ui::Point{150, 300});
    advance(300);
    EXPECT_EQ(container->presentationAlpha(), 0);
    EXPECT_EQ(cover().zovuMicListButton()->presentationAlpha(), 1);
}

TEST_F(FamilyStrip, AnotherLiveAnchorSwitchesTheRoomAndOneNotOnMicIsRefused)
{
    enter();
    openStrip();
    // Not on mic: the service's words, and the ring stays.
    ASSERT_TRUE(ui::UIEvents::tapView(*head(peers::ServiceWorld::kOffMicFamilyAnchor)));
    ASSERT_TRUE(pump([&] { return toasted("主播不在麦上"); }));
    EXPECT_EQ(details(), std::vector<std::string>{"anchorid=2006"});
    EXPECT_EQ(strip().curUserID(), 2001);
    // A refusal must leave the room free to change, or the tap on 2002 below would be ignored.
    EXPECT_TRUE(room->isCanChange());

    ASSERT_TRUE(ui::UIEvents::tapView(*head(2002)));
    ASSERT_TRUE(pump([&] { return strip().curUserID() == 2002; }));
    EXPECT_EQ(details().back(), "anchorid=2002");
    // From here the room counts as changing. The last part of the test relies on that state still
    // holding when it taps again.
    EXPECT_FALSE(room->isCanChange());
    advance(100);
    ASSERT_TRUE(pump([&] { return logins("80002") == 1; }));
    window->layoutIfNeeded();
    EXPECT_TRUE(ringed(*head(2002)));
    EXPECT_FALSE(ringed(*head(2001)));

    // While the switch runs, taps are ignored.
    const size_t before = asked("anchor_detail.fcgi");
    ASSERT_TRUE(ui::UIEvents::tapView(*head(2005)));
    // The tap and the direct call are both tried, so the refusal has to cover doChangeWithUser
    // itself and not just the button.
    strip().doChangeWithUser(strip().dataArray()[2]);
    loop().runUntil([] { return false; }, 200ms);
    EXPECT_EQ(asked("anchor_detail.fcgi"), before);
}

TEST_F(FamilyStrip, PagesComeOneAtATimeAndAnEmptyPageEndsThem)
{
    enter();
    openStrip();
    // Page 1 has already been answered by openStrip(), so the hold catches page 2 and keeps it in
    // flight while the second scroll happens.
    peer.hold("GET", "/cgi-bin/get_anchor_list.fcgi");
    auto& list = strip().collectionView();
    // The offset at which the content's bottom edge meets the view's. The scrolls go 11 to 14
    // points past it, a different amount each time, so each one is a real move.
    const double end = list.contentSize().height - list.bounds().height();
    list.setContentOffset(ui::Point{0, end + 11});
    list.setContentOffset(ui::Point{0, end + 12});
    // Page 1, then page 2, held: the second scroll asks for nothing more.
    ASSERT_TRUE(pump([&] { return pages().size() >= 2; })) << ::testing::PrintToString(pages());
    loop().runUntil([] { return false; }, 200ms);
    EXPECT_EQ(pages(), (std::vector<std::string>{"limit=10&familyid=7&pageid=1", "limit=10&familyid=7&pageid=2"}));
    peer.release("GET", "/cgi-bin/get_anchor_list.fcgi");
    // Page 2 is empty: no further pages until the strip is opened again.
    list.setContentOffset(ui::Point{0, end + 13});
    loop().runUntil([] { return false; }, 300ms);
    list.setContentOffset(ui::Point{0, end + 14});
    loop().runUntil([] { return false; }, 300ms);
    EXPECT_EQ(asked("get_anchor_list.fcgi"), 2u);
    EXPECT_EQ(strip().dataArray().size(), 4u);
    // An empty page still counts as reached, so the number stays 2. A failed page, in contrast,
    // steps back so that it can be asked for again.
    EXPECT_EQ(strip().page(), 2);
}

TEST_F(FamilyStrip, AnAnchorWithoutAFamilyHasNoButton)
{
    enter(0);
    ASSERT_NE(cover().zovuMicListButton(), nullptr);
    EXPECT_TRUE(cover().zovuMicListButton()->isHidden());
}

// The strip's own rules without the services.
class FamilyStripAlone : public ViewerRoomScreen {
protected:
    void SetUp() override
    {
        ViewerRoomScreen::SetUp();
        panel = std::make_shared<live_room_test::RecordingPanelServices>();
        LiveRoomPanelServices::install(panel);
    }
    void TearDown() override
    {
        LiveRoomPanelServices::install(nullptr);
        ViewerRoomScreen::TearDown();
    }
    std::shared_ptr<live_room_test::RecordingPanelServices> panel;
};

TEST_F(FamilyStripAlone, AFailedPageIsAskedAgainAndARefreshDropsALatePage)
{
    openViewer(1);
    room->OnLoginRoomSucc();
    {
        auto roomItem = me->currentRoomItem();
        // The family id is shared room data, so it is written under the list's lock. The braces
        // release the lock before the strip is built and reads the family from the room.
        std::scoped_lock hold(roomItem->userListLock);
        roomItem->anchorUserItem->familyID = 9;
    }
    auto strip = ui::make<VMOnMicListView>(ui::Rect(0, 0, 64, 310));
    std::vector<std::shared_ptr<VMUserItem>> four;
    for (int64_t id : {11, 12, 13, 14}) {
        four.push_back(std::make_shared<VMUserItem>());
        four.back()->ID = id;
    }
    strip->refreshData(four);
    auto& list = strip->collectionView();
    // The recording service answers within the call, which is why page() can be checked right
    // after the scroll. The number goes from 1 to 2 and back to 1.
    panel->anchorAnswer = {false, {}};
    list.setContentOffset(ui::Point{0, 100});
    EXPECT_EQ(strip->page(), 1) << "a failed page steps back";
    // The answer repeats anchor 11, already in the list, and the count still goes from 4 to 5: a
    // page is appended without dropping duplicates.
    panel->anchorAnswer = {true, {four[0]}};
    list.setContentOffset(ui::Point{0, 101});
    EXPECT_EQ(strip->page(), 2);
    EXPECT_EQ(strip->dataArray().size(), 5u);
    // Two requests for page 2 of family 9, the failed one and its repeat, show that the failure
    // did not skip a page.
    EXPECT_EQ(std::count(panel->log.begin(), panel->log.end(), "GetAnchorList 9 2"), 2);
}

TEST_F(FamilyStripAlone, ANameWiderThanItsPlateRunsAcrossItOneSecondPerCharacterAndAFittingOneIsCentred)
{
    auto plate = ui::make<ui::UIView>(ui::Rect(0, 66, 64, 14));
    auto label = ui::make<ui::UILabel>(ui::Rect(0, 0, 64, 14));
    label->setFont(Extention::pingfangLFontWithSize(11));
    plate->addSubview(label);
    std::string name = "主播";
    // The name is grown by measured width, not by a fixed count, so it overflows the 64-point
    // plate whatever font the machine supplies.
    while (WQSize::sizeWithFontByHeight(name, label->font(), 14).width < 200)
        name += "星";
    label->setText(name);
    VMOnMicListView::layoutName(*label, 64);
    const double w = label->frame().width();
    const double seconds = double(platform::utf16::length(name));
    EXPECT_GE(w, 200);
    EXPECT_EQ(label->presentationFrame().x(), 64);
    // Half the run, as one second per UTF-16 unit is 500 ms per unit here. The label travels from
    // 64 to -w, so its middle is (64 - w) / 2; a width of 200 would give -68.
    advance(int(seconds * 500));
    EXPECT_NEAR(label->presentationFrame().x(), (64 - w) / 2, 1.0);
    // Stops 1 ms short of the end, because at the end the run starts over from 64. The 2 ms after
    // it land just inside the next run.
    advance(int(seconds * 500) - 1);
    EXPECT_NEAR(label->presentationFrame().x(), -w, 1.0);
    advance(2);
    EXPECT_NEAR(label->presentationFrame().x(), 64, 1.0); // again

    // The same label is reused while its run is still going, so laying out a fitting name must
    // also end the old animation. Three seconds later it still has to stand at its centred place.
    label->setText("阿明");
    VMOnMicListView::layoutName(*label, 64);
    const double fits = label->frame().width();
    EXPECT_EQ(label->frame().x(), (64 - fits) / 2);
    advance(3000);
    EXPECT_EQ(label->presentationFrame().x(), (64 - fits) / 2);
}

} // namespace
