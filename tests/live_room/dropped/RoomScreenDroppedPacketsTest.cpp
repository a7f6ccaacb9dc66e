// The room screen on the real room service and room-server kernel against
// the loopback room server whose port goes silent (every packet dropped by
// nftables in a network of the program's own): the viewer, typing a line,
// sees the loss within a heartbeat period as a dropped connection shows it
// (the toast, the room closes); the line sent then is not shown as said; with
// the port open again the viewer enters the room again. A line sent on the
// healthy connection shows; one sent as the port goes silent, before TCP
// gives up, never does. Real clock (TCP's own timers decide), bounded waits.
#include "../RoomScreenLoopbackFixture.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "support/PrivateNetwork.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

using namespace std::chrono_literals;

namespace {

// The room kernel's heartbeat period, within which the silence must show,
// and as much again for a loaded machine.
constexpr auto kScreenNoticedWithin = 2 * 20s;
constexpr const char* kLostToast = "貌似掉线喽~~";

class RoomScreenDroppedPackets : public live_room_test::RoomScreenLoopback {
protected:
    void SetUp() override
    {
        if (const auto why = test_support::PrivateNetwork::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        RoomScreenLoopback::SetUp();
        started = true;
    }
    void TearDown() override
    {
        if (!started)
            return;
        dropped.letThrough();
        RoomScreenLoopback::TearDown();
    }

    // Whether a tap at the middle of the view would reach it: a view still
    // sliding in (as the whole room screen does once it is opened) takes no
    // touches.
    static bool takesATapNow(ui::UIView& view)
    {
        ui::UIWindow* const shownIn = view.window();
        if (!shownIn)
            return false;
        const ui::Rect b = view.bounds();
        return shownIn->hitTest(view.convertPointTo(ui::Point{b.midX(), b.midY()}, nullptr)) == &view;
    }

    bool rowsShow(const std::string& text) const
    {
        const auto shown = rows();
        return std::any_of(
            shown.begin(), shown.end(), [&](const std::string& row) { return row.find(text) != std::string::npos; });
    }

    ui::UIView* inputView(const char* tag) const
    {
        return room->coverView()->bottomView()->viewWithTag(ui::stringTag(tag));
    }

    // Types the text, with the keyboard opened first by a tap on the chat
    // button once the screen takes taps.
    void startTyping(const char* text)
    {
        if (!room->coverView()->textField()->isFirstResponder()) {
            ASSERT_NO_FATAL_FAILURE(openTheKeyboard());
        }
        ASSERT_TRUE(ui::UIEvents::typeText(text));
        ASSERT_TRUE(loop().runUntil([this] { return takesATapNow(*inputView("sendBtn")); }, 10s))
            << "the send button has not slid in";
    }

    void openTheKeyboard()
    {
        ASSERT_TRUE(loop().runUntil([this] { return takesATapNow(*room->coverView()->chatBtn()); }, 10s))
            << "the room screen has not slid in";
        ui::UIView* const hit = ui::UIEvents::tapView(*room->coverView()->chatBtn());
        ASSERT_EQ(hit, room->coverView()->chatBtn()) << (hit ? hit->className() : std::string("nothing"));
        ASSERT_TRUE(loop().runUntil([this] { return room->coverView()->textField()->isFirstResponder(); }, 10s));
    }

    bool started = false;
    test_support::DroppedTcpPort dropped;
};

} // namespace

TEST_F(RoomScreenDroppedPackets, TheViewerSeesTheSilentRoomLostAndHisLineIsNotShownAsSaid)
{
    constexpr const char* kStream = "rtmp://127.0.0.1:1935/live/42";
    constexpr int32_t kPublicChatOn = 3;
    ASSERT_NO_FATAL_FAILURE(enter(1, kStream, kPublicChatOn));
    ASSERT_TRUE(loop().runUntil([this] { return takesATapNow(*room->coverView()->chatBtn()); }, 10s))
        << "the room screen has not slid in";
    // The viewer is typing a line when the room server goes silent.
    ui::UIView* const hit = ui::UIEvents::tapView(*room->coverView()->chatBtn());
    ASSERT_EQ(hit, room->coverView()->chatBtn()) << (hit ? hit->className() : std::string("nothing"));
    ASSERT_TRUE(loop().runUntil([this] { return room->coverView()->textField()->isFirstResponder(); }, 10s));
    ASSERT_TRUE(ui::UIEvents::typeText("said while lost"));

    ASSERT_TRUE(dropped.drop(peer.port())) << dropped.error();
    const auto silentFrom = std::chrono::steady_clock::now();
    ASSERT_TRUE(loop().runUntil([this] { return !room->isLoginRoomSuc(); }, kScreenNoticedWithin))
        << "the silent room was not noticed within " << kScreenNoticedWithin.count() << " s";
    std::cout << "silent room noticed on the screen after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - silentFrom)
                     .count()
              << " ms\n";

    // He sends it in the second before the room closes.
    ASSERT_TRUE(ui::UIEvents::tapView(*inputView("sendBtn")));
    bool shown = false;
    const auto& toasts = ui::ToastCenter::defaultCenter().history();
    const bool told = loop().runUntil(
        [&] {
            shown = shown || rowsShow("said while lost");
            return std::find(toasts.begin(), toasts.end(), kLostToast) != toasts.end();
        },
        10s);
    ASSERT_TRUE(told) << "no \"" << kLostToast << "\" toast";
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "pngs";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(ui::renderPng(*window, dir / "room-lost-in-the-silence.png"));
    ASSERT_TRUE(loop().runUntil(
        [&] {
            shown = shown || rowsShow("said while lost");
            return room->isReleased();
        },
        10s))
        << "the room screen stays";
    EXPECT_FALSE(shown) << "the line said with the room lost is shown as said";
    loop().runUntil([this] { return root->presentedViewController() == nullptr; }, 5s);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(peer.recordCount(peers::rid::Chat), 0u);

    // The port answers again: the viewer opens the room again and is in.
    ASSERT_TRUE(dropped.letThrough()) << dropped.error();
    room.reset();
    ASSERT_NO_FATAL_FAILURE(enter(1, kStream, kPublicChatOn));
    EXPECT_EQ(peer.connectionCount(), 2);
}

TEST_F(RoomScreenDroppedPackets, HisLineShowsOnAHealthyLinkAndNeverWhenSentAsTheRoomGoesSilent)
{
    constexpr const char* kStream = "rtmp://127.0.0.1:1935/live/42";
    constexpr int32_t kPublicChatOn = 3;
    ASSERT_NO_FATAL_FAILURE(enter(1, kStream, kPublicChatOn));
    ASSERT_NO_FATAL_FAILURE(startTyping("while it is healthy"));
    ASSERT_TRUE(ui::UIEvents::tapView(*inputView("sendBtn")));
    ASSERT_TRUE(loop().runUntil([this] { return rowsShow("while it is healthy"); }, 10s))
        << "the line said on a healthy link is not shown: " << testing::PrintToString(rows()) << " server: "
        << peer.recordCount(peers::rid::Chat);
    ASSERT_TRUE(peer.waitForRecordCount(peers::rid::Chat, 1, 10s));

    ASSERT_NO_FATAL_FAILURE(startTyping("into the silence"));
    ASSERT_TRUE(dropped.drop(peer.port())) << dropped.error();
    // Sent at once, while the connection still looks alive: the field
    // empties as the line is queued, and the line waits for the server.
    ASSERT_TRUE(ui::UIEvents::tapView(*inputView("sendBtn")));
    EXPECT_EQ(room->coverView()->textField()->text(), "");
    bool shown = false;
    const auto& toasts = ui::ToastCenter::defaultCenter().history();
    const size_t toastsBefore = std::count(toasts.begin(), toasts.end(), kLostToast);
    ASSERT_TRUE(loop().runUntil(
        [&] {
            shown = shown || rowsShow("into the silence");
            return static_cast<size_t>(std::count(toasts.begin(), toasts.end(), kLostToast)) > toastsBefore;
        },
        kScreenNoticedWithin))
        << "no \"" << kLostToast << "\" toast within " << kScreenNoticedWithin.count() << " s";
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "pngs";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(ui::renderPng(*window, dir / "room-line-lost-in-the-silence.png"));
    ASSERT_TRUE(loop().runUntil(
        [&] {
            shown = shown || rowsShow("into the silence");
            return room->isReleased();
        },
        10s))
        << "the room screen stays";
    EXPECT_FALSE(shown) << "the line sent into the silence is shown as said";
    EXPECT_EQ(peer.recordCount(peers::rid::Chat), 1u) << "the server has the lost line";
    // The server's end of the connection the client gave up on.
    ASSERT_TRUE(dropped.letThrough()) << dropped.error();
    EXPECT_TRUE(peer.closeConnection());
}

int main(int argc, char** argv)
{
    test_support::PrivateNetwork::enter(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
