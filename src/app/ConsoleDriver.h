// The console driver: velmora's text face over the room service and the web
// API, for a user at a terminal or a script. It takes one command line at a
// time (later lines wait until the command before has answered), checks its
// arguments, starts the service call and prints what comes back, and prints
// the room's events as they arrive (console::event lines). Bad input gets a
// clear "error" line and changes nothing. Main thread only; it never talks to
// a kernel, only to the services.
#pragma once

#include "platform/CallbackScope.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ConsoleAccountScreen;
class ConsoleBroadcast;
class ConsoleRoomScreen;
class ConsoleRoomTee;
class ConsoleSong;
class VMCurrentRoomItem;
class VMCurrentUserItem;
class NSObjectXX;
class XXHomeObj;
namespace ui {
class UIViewController;
}

class ConsoleDriver {
public:
    ConsoleDriver();
    ~ConsoleDriver();
    ConsoleDriver(const ConsoleDriver&) = delete;
    ConsoleDriver& operator=(const ConsoleDriver&) = delete;

    // One line of input; blank lines and lines starting with '#' are skipped.
    void feed(std::string line);
    // No more input will come: once the queued commands have run, the driver
    // quits as `quit` does.
    void endOfInput();
    // The program is ending (its window was closed): the room is left and a
    // broadcast ended as `quit` does, whatever command is still running.
    void stop();
    // `quit` has run (or the input ended); the program may stop its loop.
    bool finished() const { return m_finished; }
    // Called once when the driver has finished.
    void onFinished(std::function<void()> callback) { m_onFinished = std::move(callback); }
    // What `frames` prints: the window's counts of frames (none without a
    // window).
    void onFrames(std::function<std::string()> figures) { m_frames = std::move(figures); }

    // How long a command may take before the driver gives up waiting for its
    // answer and goes on with the next one.
    // (An entry may take four login attempts of 4 s each.)
    static constexpr std::chrono::milliseconds kCommandTimeout{30000};
    // `sing`, which searches and downloads a song's three files first.
    static constexpr std::chrono::milliseconds kSongTimeout{120000};
    // `golive`, which walks the pre-live panel and waits for the push.
    static constexpr std::chrono::milliseconds kLiveTimeout{90000};
    // How long a screen's toast, the answer to a refusal, may take to show:
    // it may wait behind the one shown before it (2.3 s each).
    static constexpr std::chrono::milliseconds kToastWait{5000};
    // The room screen's close button, named by its picture: the viewer's
    // leave and the anchor's end of a live both tap it.
    static constexpr const char* kRoomCloseButton = "closeButton";

private:
    struct Command;
    using Args = std::vector<std::string>;

    void pump();
    void execute(const std::string& line);
    // A test for an answer that comes later: true while the command running
    // now is still the one waiting. An answer that comes after its command
    // timed out counts for nothing, and never for the command after it.
    std::function<bool()> waitingCommand() const;
    // The running command has answered (or given up): the next one may run.
    void done();
    // The running command is given `timeout` from now instead of the usual
    // answer time.
    void giveMoreTime(const std::string& name, std::chrono::milliseconds timeout);
    void finish();
    // The first page of the site's live rooms; nothing (with the reason
    // printed) when it cannot be had.
    using RoomList = std::vector<std::shared_ptr<XXHomeObj>>;
    void fetchRooms(std::function<void(std::optional<RoomList>)> done);
    // In a room: entered as a viewer, or live in his own.
    bool inRoom() const;
    // Whether a user is logged in, whoever logged him in: the console's
    // `login` or `accountlogin`, or the screens' login form (the console and
    // the window have one user). A log-out ends it, also when a room's
    // visitor identity takes the user item afterwards. Otherwise an "error"
    // line, and the command is done.
    bool loggedIn(const std::string& command);
    // The room the console watches as a viewer; null when in none.
    std::shared_ptr<VMCurrentRoomItem> viewedRoom() const;
    // Ends the broadcast, or leaves the room watched, with the "leave" line
    // (a broadcast's "live" line first); false when in no room.
    bool leaveRoom();

    // The home tab's hot list read from its cells, top to bottom; `listed`
    // (the site's) names the room of a cell by what the cell shows.
    struct RoomsRead;
    void roomsOnScreen(RoomList listed);
    // The room commands of a logged-in user, on the screens (a guest meets
    // the login screen on the home tab, so a guest's go through the services).
    void enterThroughHome(const std::shared_ptr<XXHomeObj>& room);
    void sayOnScreen(const std::string& text);
    // Opens the gift panel with the bar's gift button (unless a user card
    // has opened it for its user), picks the gift and steps it to count,
    // and taps the send button.
    void giftOnScreen(int64_t giftId, int32_t count);
    void chooseGift(int64_t giftId, int32_t count, int swipes);
    struct GiftSteps;
    void stepGiftCount(int64_t giftId, int32_t count, std::shared_ptr<GiftSteps> steps);
    void giveGift(int64_t giftId, int32_t count);
    // An error line for the gift, and the panel put away before the command
    // is done.
    void refuseGift(const std::string& why);
    // Why a count the gift panel does not give is refused.
    static std::string giftCountRefusal(int64_t count);
    // Opens the user's card from the head pill (the anchor) or the audience
    // strip and taps its follow button. A card the command opened is put
    // away again, as a finger does, before the command is done; one that was
    // open before stays.
    void followOnScreen(int64_t userId);
    void followThroughFaces(int64_t userId, size_t face);
    void followOnCard(int64_t userId, bool opened);
    void followDone(bool opened);
    // Reads the balance where a person sees it: in a room, on the gift panel
    // (opened with the bar's gift button); elsewhere, on the recharge screen
    // from the me page, which is then closed again.
    void balanceOnScreen();
    // The tab bar's live button, the theme typed into the pre-live panel
    // (the panel's own when empty) and its start button; answered once the
    // broadcast the room screen runs is pushing.
    void goLiveOnScreen(const std::string& theme);
    // The panel's refusal (its toast) as golive's answer, the panel put away.
    void refuseLive(const std::string& why);
    // From the start button's tap until the broadcast pushes.
    void watchBroadcastOnScreen();
    // The live room screen's close button (a panel over it put away
    // first), its finish panel kept, and back.
    void endLiveOnScreen();
    void tapEndLive();
    // `back` on the live room screen: the broadcast ended as by its close
    // button, answered once the finish panel is up.
    void backFromLive();
    // The me page's 充值, the package of `coins` on the recharge screen and
    // the store's purchase; answered once the screen shows the new balance.
    void rechargeOnScreen(const std::string& coins);
    // The me page's 充值, then `then` once the recharge screen is asked for;
    // an error line for `command` (and the command done) when either is not
    // there.
    void openRechargeScreen(const std::string& command, std::function<void()> then);
    // Whether the shown room screen's gift panel is open and takes touches.
    static bool giftPanelOpen();
    // Taps the shown room screen's close button, with the "leave" line; false
    // when no room screen is shown. With snapshot, the command is done once
    // the home tab is back (and kept), a panel over the button put away
    // first; without, at once, and false when a panel covers the button.
    bool leaveOnScreen(bool snapshot);
    // Puts away what hides the room's close button (the gift panel, a user
    // card) with taps on the room's picture; `then` runs once the button is
    // back or the wait is over.
    void putAwayPanels(std::function<void()> then);
    void tapCloseButton(bool snapshot);
    // The live-room screen in the key window; null when none is shown.
    static ui::UIViewController* shownRoomScreen();
    // Whether the shown room screen puts up the room's number, as it does
    // once the room (or, for the anchor, the room server) has let the user in.
    static bool roomNumberShown();
    // From an entry through the home tab until the console leaves: when the
    // room screen goes on its own (the room server went away, the user was
    // put out) and the room is lost, one "room" line says so and why (what
    // the screen said as it went).
    struct RoomWatch;
    void watchRoomScreen(int64_t id);
    void roomWatchStep(const std::shared_ptr<RoomWatch>& watch);
    void roomLost(const RoomWatch& watch);
    // A room screen has just claimed the room client: the console's tee takes
    // its place as the client's delegate, handing every event to it first.
    void hearRoomScreen();
    // Whether the tee stands as the room client's delegate for a live screen.
    bool hearsRoomScreen() const;
    // Calls then(true) once ready() holds, or then(false) after limit; on the
    // main loop, ended by the running command's time-out.
    // What the screen said in a toast since the running command began, as
    // its answer: then(text) once a toast has shown, then(nothing) after
    // limit (a toast may wait behind another for a while).
    void toastAnswer(std::chrono::milliseconds limit, std::function<void(std::optional<std::string>)> then);
    struct Poll;
    void pollUntil(std::function<bool()> ready, std::chrono::milliseconds limit, std::function<void(bool)> then);
    void pollStep(const std::shared_ptr<Poll>& poll);

    void help(const Args& args);
    void login(const Args& args);
    void accountlogin(const Args& args);
    // Either login's success: the driver's account from now on, its line
    // and the logged-in screen.
    void loggedIn(const std::shared_ptr<VMCurrentUserItem>& user, const std::string& line);
    void rooms(const Args& args);
    void enter(const Args& args);
    void say(const Args& args);
    void gift(const Args& args);
    void audience(const Args& args);
    void follow(const Args& args);
    void balance(const Args& args);
    void golive(const Args& args);
    void sing(const Args& args);
    void recharge(const Args& args);
    void leave(const Args& args);
    void wait(const Args& args);
    void quit(const Args& args);
    void frames(const Args& args);
    void syncs(const Args& args);
    // Any screen's commands, through the kit's event driver.
    void screen(const Args& args);
    void tap(const Args& args);
    void type(const Args& args);
    void back(const Args& args);
    void snap(const Args& args);
    void tab(const Args& args);

    static const std::vector<Command>& commands();

    std::deque<std::string> m_queue;
    bool m_busy = false;
    bool m_inputEnded = false;
    bool m_finished = false;
    uint64_t m_commandNumber = 0;  // tells a stale time-out from the current command's
    // The toasts shown before the running command began: what a screen said
    // earlier answers no later command.
    size_t m_toastsBeforeCommand = 0;
    std::function<void()> m_onFinished;
    std::function<std::string()> m_frames;
    std::shared_ptr<ConsoleRoomScreen> m_screen;
    std::shared_ptr<ConsoleRoomTee> m_tee;  // beside the live-room screen while one is up
    bool m_roomOnScreen = false;            // the room was entered through the home tab's cell
    uint64_t m_roomWatch = 0;               // the entry the room watch is for
    std::unique_ptr<ConsoleBroadcast> m_broadcast;  // the anchor's side of the console
    std::unique_ptr<ConsoleSong> m_song;            // the anchor's karaoke
    std::unique_ptr<NSObjectXX> m_api;  // the sender of the driver's web API calls
    // The account client's screen: `accountlogin` answers and pushed balances.
    std::shared_ptr<ConsoleAccountScreen> m_accountScreen;
    // The user item `login` logged in, and the account's id it then held.
    std::weak_ptr<VMCurrentUserItem> m_account;
    int64_t m_accountId = 0;
    // Last: answers that come after the driver went are dropped.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
