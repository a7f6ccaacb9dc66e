// The anchor's commands of a logged-in user, on the screens as a finger
// would: golive taps the tab bar's live button, types the theme into the
// pre-live panel that opens and taps its start button, then watches the
// broadcast the room screen runs; leave taps that screen's close button,
// keeps the finish panel with the server's figures and taps its back button.
#include "ConsoleDriver.h"

#include "ConsoleBroadcast.h"
#include "ConsoleOutput.h"
#include "ConsoleScreens.h"
#include "ConsoleSong.h"
#include "ConsoleTouch.h"

#include "live_room/VMDirectFinishView.h"
#include "live_room/VMDirectReadyView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"

namespace {

// The tab bar's centre button, named by its picture.
const std::string kLiveButton = "live";
constexpr std::chrono::milliseconds kPanelWait{15000};
constexpr std::chrono::milliseconds kFinishWait{15000};
// How long the share made as the broadcast starts may take to answer.
constexpr std::chrono::milliseconds kShareAnswerWait{1500};
const std::string kAlertOk = "确定";

// The view, once a finger can reach it (a panel still sliding in takes no
// touch).
bool reachable(ui::UIView* view)
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    return view && window && ConsoleTouch::reachableWhere(*window, [view](ui::UIView& v) { return &v == view; });
}

ui::UIView* readyStart(VMDirectSeedingCtrl* room)
{
    return room && room->readyView() ? room->readyView()->startButton() : nullptr;
}

void keep(const std::string& name)
{
    std::string error;
    if (ConsoleScreens::shared().active() && !ConsoleScreens::shared().snap(name, error))
        console::event("error", "snap: " + error);
}

} // namespace

void ConsoleDriver::goLiveOnScreen(const std::string& theme)
{
    ConsoleScreens::shared().showHome();
    pollUntil(
        [] {
            ui::UIWindow* window = ConsoleTouch::keyWindow();
            return window && ConsoleTouch::reachableView(*window, kLiveButton);
        },
        kPanelWait,
        [this, theme](bool shown) {
            const auto tapped = shown ? ConsoleTouch::tap(kLiveButton)
                                      : ConsoleTouch::Outcome{false, "the tab bar's live button is not on screen"};
            if (!tapped.ok) {
                console::event("error", "golive: " + tapped.text);
                return done();
            }
            // The anchor's room screen slides up with the pre-live panel over
            // the camera; the panel takes touches once it is at rest.
            pollUntil([] { return reachable(readyStart(shownRoomScreen())); }, kPanelWait, [this, theme](bool ready) {
                VMDirectSeedingCtrl* room = shownRoomScreen();
                if (!ready || !room || !room->readyView()) {
                    console::event("error", "golive: the pre-live panel did not open");
                    return done();
                }
                const auto& panel = room->readyView();
                if (!theme.empty()) {
                    ui::UITextField* field = panel->textField();
                    const auto typedInto =
                        ConsoleTouch::tapWhere([field](ui::UIView& v) { return &v == field; }, "the theme field");
                    if (!typedInto.ok || !ui::UIEvents::typeText(theme)) {
                        console::event("error", "golive: the theme field takes no typing");
                        return done();
                    }
                }
                keep("pre-live");
                ui::UIView* start = panel->startButton();
                const auto started =
                    ConsoleTouch::tapWhere([start](ui::UIView& v) { return &v == start; }, VMDirectReadyView::kStartTitle);
                if (!started.ok) {
                    console::event("error", "golive: " + started.text);
                    return done();
                }
                // A refusal (a theme too long, no room) shows in a toast and
                // keeps the panel; the broadcast's watch then times out.
                m_roomOnScreen = true;
                m_broadcast->startOnScreen(
                    [] {
                        VMDirectSeedingCtrl* shown = shownRoomScreen();
                        return shown && shown->isLoginRoomSuc();
                    },
                    [this, waiting = waitingCommand()](bool live) {
                        if (!waiting())
                            return;
                        if (!live)
                            return done();
                        hearRoomScreen();
                        // The share the panel made as it started answers with
                        // an alert, which a person taps away.
                        const auto since = std::chrono::steady_clock::now();
                        pollUntil(
                            [since] {
                                if (!ui::UIAlertView::visibleAlerts().empty() && ConsoleTouch::tap(kAlertOk).ok)
                                    return false;
                                return ui::UIAlertView::visibleAlerts().empty()
                                       && std::chrono::steady_clock::now() - since > kShareAnswerWait;
                            },
                            kPanelWait, [this](bool) {
                                keep("live");
                                done();
                            });
                    });
            });
        });
}

void ConsoleDriver::endLiveOnScreen()
{
    const int64_t id = m_broadcast->roomId();
    m_song->stop();
    m_broadcast->releaseToScreen();
    VMDirectSeedingCtrl* room = shownRoomScreen();
    ui::UIView* close = room ? room->closeBtn().get() : nullptr;
    const auto closed = ConsoleTouch::tapWhere([close](ui::UIView& v) { return &v == close; }, "the close button");
    if (!closed.ok) {
        console::event("error", "leave: " + closed.text);
        return done();
    }
    // The room server's figures fill the finish panel; its back button ends
    // the screen.
    pollUntil(
        [] {
            VMDirectSeedingCtrl* shown = shownRoomScreen();
            return shown && shown->finishView() && reachable(shown->finishView()->backButton());
        },
        kFinishWait,
        [this, id](bool finished) {
            VMDirectSeedingCtrl* shown = shownRoomScreen();
            if (!finished || !shown) {
                console::event("error", "leave: the finish panel did not come");
                m_roomOnScreen = false;
                m_tee.reset();
                return done();
            }
            keep("finish");
            ui::UIView* back = shown->finishView()->backButton();
            ConsoleTouch::tapWhere([back](ui::UIView& v) { return &v == back; }, "the finish panel's back button");
            m_roomOnScreen = false;
            m_tee.reset();
            pollUntil([] { return shownRoomScreen() == nullptr; }, kFinishWait, [this, id](bool gone) {
                if (!gone)
                    console::event("error", "leave: the room screen stayed");
                else
                    console::event("leave", "left room " + std::to_string(id));
                done();
            });
        });
}
