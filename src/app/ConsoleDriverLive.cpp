// The anchor's commands of a logged-in user, on the screens as a finger
// would: golive taps the tab bar's live button, types the theme into the
// pre-live panel that opens and taps its start button, then watches the
// broadcast the room screen runs; leave taps that screen's close button,
// keeps the finish panel with the server's figures and taps its back button.
// Each panel is found, and read, by what it shows.
#include "ConsoleDriver.h"

#include "ConsoleBroadcast.h"
#include "ConsoleOutput.h"
#include "ConsoleScreens.h"
#include "ConsoleSong.h"
#include "ConsoleTouch.h"

#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIWindow.h"

namespace {

// The tab bar's centre button, named by its picture.
const std::string kLiveButton = "live";
constexpr std::chrono::milliseconds kPanelWait{15000};
constexpr std::chrono::milliseconds kFinishWait{15000};
// How long the share made as the broadcast starts may take to answer.
constexpr std::chrono::milliseconds kShareAnswerWait{1500};
const std::string kAlertOk = "确定";
// What the pre-live panel shows: its theme field's placeholder and its start
// button; the finish panel's title and its way back.
const std::string kThemeField = "你想要直播什么呢?";
const std::string kStartButton = "开始直播";
const std::string kFinishTitle = "直播已结束";
const std::string kFinishBack = "返回首页";

// Whether a finger can reach what shows this text (a panel still sliding in
// takes no touch).
bool reachable(const std::string& text)
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    return window && ConsoleTouch::reachableView(*window, text);
}

void keep(const std::string& name)
{
    std::string error;
    if (ConsoleScreens::shared().active() && !ConsoleScreens::shared().keep(name, error))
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
            const auto panelUp = [] { return shownRoomScreen() && reachable(kStartButton); };
            pollUntil(panelUp, kPanelWait, [this, theme, panelUp](bool) {
                if (!panelUp()) {
                    console::event("error", "golive: the pre-live panel did not open");
                    return done();
                }
                if (!theme.empty()) {
                    const auto typedInto = ConsoleTouch::tap(kThemeField);
                    if (!typedInto.ok || !ui::UIEvents::typeText(theme)) {
                        console::event("error", "golive: the theme field takes no typing");
                        return done();
                    }
                }
                keep("pre-live");
                const auto started = ConsoleTouch::tap(kStartButton);
                if (!started.ok) {
                    console::event("error", "golive: " + started.text);
                    return done();
                }
                // The panel refuses some starts itself (a theme too long):
                // it stays up and says why in a toast, which is the answer;
                // its close button then puts it away, as a person would.
                pollUntil(
                    [this] {
                        return !reachable(kStartButton) || roomNumberShown()
                               || ui::ToastCenter::defaultCenter().history().size() > m_toastsBeforeCommand;
                    },
                    kToastWait, [this](bool) {
                        if (reachable(kStartButton) && !roomNumberShown()
                            && ui::ToastCenter::defaultCenter().history().size() > m_toastsBeforeCommand)
                            return refuseLive(ui::ToastCenter::defaultCenter().history().back());
                        watchBroadcastOnScreen();
                    });
            });
        });
}

void ConsoleDriver::refuseLive(const std::string& why)
{
    console::event("error", "golive: the pre-live panel did not start: " + why);
    ConsoleTouch::tap(kRoomCloseButton);
    pollUntil([] { return shownRoomScreen() == nullptr; }, kPanelWait, [this](bool gone) {
        if (!gone)
            console::event("error", "golive: the pre-live panel stayed up");
        done();
    });
}

void ConsoleDriver::watchBroadcastOnScreen()
{
    m_roomOnScreen = true;
    m_broadcast->startOnScreen(
        [] { return roomNumberShown(); },
        [this, waiting = waitingCommand()](bool live) {
            if (!waiting())
                return;
            if (!live)
                return done();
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
}

void ConsoleDriver::endLiveOnScreen()
{
    // A panel over the close button (a user card, the gift panel) is put
    // away first, as for a viewer's leave; the broadcast goes on until the
    // button is tapped.
    putAwayPanels([this] {
        if (!shownRoomScreen() || !reachable(kRoomCloseButton)) {
            console::event("error", shownRoomScreen() ? "leave: a panel stays over the room's close button"
                                                      : "leave: no room screen is shown");
            return done();
        }
        tapEndLive();
    });
}

void ConsoleDriver::tapEndLive()
{
    const int64_t id = m_broadcast->roomId();
    m_song->stop();
    m_broadcast->releaseToScreen();
    const auto closed = ConsoleTouch::tap(ConsoleDriver::kRoomCloseButton);
    if (!closed.ok) {
        console::event("error", "leave: " + closed.text);
        return done();
    }
    // The room server's figures fill the finish panel; its back button ends
    // the screen.
    pollUntil(
        [] { return shownRoomScreen() && reachable(kFinishTitle) && reachable(kFinishBack); },
        kFinishWait,
        [this, id](bool finished) {
            if (!finished || !shownRoomScreen()) {
                console::event("error", "leave: the finish panel did not come");
                m_roomOnScreen = false;
                m_tee.reset();
                return done();
            }
            keep("finish");
            ConsoleTouch::tap(kFinishBack);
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

void ConsoleDriver::backFromLive()
{
    // The way back ends the broadcast as the close button does: the
    // console's watch of it ends first, with what was sent, and the command
    // is done once the finish panel has come with the room server's figures
    // (a second `back` then closes it).
    m_song->stop();
    m_broadcast->releaseToScreen();
    const auto outcome = ConsoleTouch::back();
    console::event(outcome.ok ? "back" : "error", outcome.ok ? outcome.text : "back: " + outcome.text);
    if (!outcome.ok)
        return done();
    pollUntil([] { return !shownRoomScreen() || (reachable(kFinishTitle) && reachable(kFinishBack)); }, kFinishWait,
              [this](bool finished) {
                  if (!finished)
                      console::event("error", "back: the finish panel did not come");
                  done();
              });
}
