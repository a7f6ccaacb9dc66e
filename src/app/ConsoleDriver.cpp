#include "ConsoleDriver.h"

#include "ConsoleBroadcast.h"
#include "ConsoleOutput.h"
#include "ConsoleRoomScreen.h"
#include "ConsoleRoomTee.h"
#include "ConsoleScreens.h"
#include "ConsoleSong.h"
#include "ConsoleTouch.h"

#include "app/shell/AppScreenOpeners.h"
#include "account_service/VMZORPWebClientDelegate.h"
#include "account_service/VMZORPWebClientManager.h"
#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftItem.h"
#include "model/VMUserItem.h"
#include "platform/DiskWriter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"
#include "room_service/VMRoomWebClientManager.h"
#include "web_api/NSObjectXX.h"
#include "model/XXHomeObj.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <cmath>
#include <sstream>
#include <utility>

struct ConsoleDriver::Command {
    const char* name;
    size_t minArgs;
    size_t maxArgs;       // for `say` and `sing`, the rest of the line is one argument
    const char* usage;
    std::string meaning;  // with the limits the command and its screen keep
    void (ConsoleDriver::*run)(const Args&);
};

namespace {

// A whole decimal number within [low, high], or nothing.
std::optional<int64_t> wholeNumber(const std::string& text, int64_t low, int64_t high)
{
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<double> seconds(const std::string& text, double high)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)
        || value < 0 || value > high)
        return std::nullopt;
    return value;
}

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

namespace {

// The counts the gift panel gives, as a list a person reads.
std::string giftCounts()
{
    std::string counts;
    for (const int32_t count : VMGiftItem::kCounts)
        counts += (counts.empty() ? "" : ", ") + std::to_string(count);
    return counts;
}

} // namespace

const std::vector<ConsoleDriver::Command>& ConsoleDriver::commands()
{
    static const std::vector<Command> table = {
        {"login", 2, 2, "login PHONE PASSWORD", "log in by phone number (PHONE: 1 to 14 digits)", &ConsoleDriver::login},
        {"accountlogin", 2, 2, "accountlogin USER PASSWORD", "log in to the account server",
         &ConsoleDriver::accountlogin},
        {"rooms", 0, 0, "rooms", "list the live rooms", &ConsoleDriver::rooms},
        {"enter", 1, 1, "enter ID", "enter a live room", &ConsoleDriver::enter},
        {"say", 1, 1, "say TEXT", "say a line in the room (at most 140 characters, as the chat input takes)", &ConsoleDriver::say},
        {"gift", 2, 2, "gift ID COUNT", "give COUNT gifts of kind ID to the gift panel's user, or the anchor (COUNT: " + giftCounts() + ")", &ConsoleDriver::gift},
        {"audience", 0, 0, "audience", "list who is in the room", &ConsoleDriver::audience},
        {"follow", 1, 1, "follow ID", "follow a user (in a room: from the user's card)", &ConsoleDriver::follow},
        {"balance", 0, 0, "balance", "ask for the balance", &ConsoleDriver::balance},
        {"golive", 0, 1, "golive [THEME]", "go live through the pre-live panel (THEME: the title the live is shown with, at most 12 characters)", &ConsoleDriver::golive},
        {"recharge", 1, 1, "recharge N", "buy the package of N coins through the recharge screen (one of the packages it lists)",
         &ConsoleDriver::recharge},
        {"sing", 1, 1, "sing SONG", "find, download and sing SONG while live", &ConsoleDriver::sing},
        {"leave", 0, 0, "leave", "leave the room", &ConsoleDriver::leave},
        {"wait", 1, 1, "wait SECONDS", "watch the room for a while (0 to 600 seconds)", &ConsoleDriver::wait},
        {"screen", 0, 0, "screen", "print what the screen shows", &ConsoleDriver::screen},
        {"tap", 1, 1, "tap TEXT|PICTURE|#TAG", "tap what shows TEXT (a button without a title: its picture's name), or has the tag",
         &ConsoleDriver::tap},
        {"type", 1, 1, "type TEXT", "type into the field being edited", &ConsoleDriver::type},
        {"back", 0, 0, "back", "go back from the screen on top", &ConsoleDriver::back},
        {"snap", 1, 1, "snap NAME", "keep a picture of the screen", &ConsoleDriver::snap},
        {"tab", 1, 1, "tab N", "pick the Nth tab (1 is the first)", &ConsoleDriver::tab},
        {"frames", 0, 0, "frames", "print the frames the window drew and showed", &ConsoleDriver::frames},
        {"syncs", 0, 0, "syncs", "print the disk syncs run on the main thread and its waits for the writer", &ConsoleDriver::syncs},
        {"help", 0, 0, "help", "list the commands", &ConsoleDriver::help},
        {"quit", 0, 0, "quit", "leave and stop", &ConsoleDriver::quit},
    };
    return table;
}

// The account client's screen in the console: the answer of `accountlogin`
// and a balance line for every balance the account client reports.
class ConsoleAccountScreen : public VMZORPWebClientDelegate {
public:
    void OnLoginWithType(int32_t code, int64_t userId, const std::optional<std::string>& reason) override
    {
        if (auto answer = std::exchange(onLogin, nullptr))
            answer(code, userId, reason);
    }
    void OnZORPUserBalance() override
    {
        if (auto user = VMWebClientManager::defaultWebClient().currentUserItem())
            console::event("balance", std::to_string(user->userBalance()) + " coins (account)");
    }
    std::function<void(int32_t, int64_t, const std::optional<std::string>&)> onLogin;
};

ConsoleDriver::ConsoleDriver()
    : m_screen(std::make_shared<ConsoleRoomScreen>()),
      m_broadcast(std::make_unique<ConsoleBroadcast>(m_screen)),
      m_song(std::make_unique<ConsoleSong>()),
      m_api(std::make_unique<NSObjectXX>()),
      m_accountScreen(std::make_shared<ConsoleAccountScreen>())
{
    VMZORPWebClientManager::defaultWebClient().setDelegate(m_accountScreen);
    // Whichever road a room screen came by (a home cell, a collected room, a
    // user card's room, the anchor's live button, a switch to the next room),
    // it claims the room client for itself: the console takes its place
    // beside it in that same pass, before the room's records can reach the
    // screen alone.
    AppScreenOpeners::setRoomClaimObserver(m_scope.bind([this] { hearRoomScreen(); }));
}

ConsoleDriver::~ConsoleDriver()
{
    AppScreenOpeners::setRoomClaimObserver(nullptr);
    m_scope.invalidate();
    platform::MainLoop::main().cancelPrevious(this);
}

bool ConsoleDriver::inRoom() const
{
    auto client = VMRoomWebClientManager::defaultWebClient();
    if (!client || model::currentRoom() == nullptr)
        return false;
    // The anchor's own room is his once the room server has let him in as
    // its owner, which enters no room as a viewer's login does.
    return client->isSuc() || (m_broadcast->active() && m_broadcast->roomId() != 0);
}

std::function<bool()> ConsoleDriver::waitingCommand() const
{
    // Unanswered (false) once the driver went.
    auto ask = m_scope.bind([this, number = m_commandNumber](bool& wanted) {
        wanted = m_busy && number == m_commandNumber;
    });
    return [ask] {
        bool wanted = false;
        ask(wanted);
        return wanted;
    };
}

void ConsoleDriver::fetchRooms(std::function<void(std::optional<RoomList>)> answer)
{
    m_api->getHomeListWithPage(1,
        m_scope.bind([waiting = waitingCommand(), answer = std::move(answer)](
                         bool ok, RoomList list, const std::string& message) {
            if (!waiting())
                return;
            if (!ok) {
                console::event(
                    "error", "no room list: " + (message.empty() ? std::string("the service refused") : message));
                return answer(std::nullopt);
            }
            answer(std::move(list));
        }));
}

void ConsoleDriver::feed(std::string line)
{
    line = trim(line);
    if (line.empty() || line[0] == '#' || m_finished)
        return;
    m_queue.push_back(std::move(line));
    pump();
}

void ConsoleDriver::endOfInput()
{
    m_inputEnded = true;
    pump();
}

void ConsoleDriver::pump()
{
    while (!m_busy && !m_finished && !m_queue.empty()) {
        std::string line = std::move(m_queue.front());
        m_queue.pop_front();
        execute(line);
    }
    if (!m_busy && !m_finished && m_queue.empty() && m_inputEnded)
        quit({});
}

void ConsoleDriver::execute(const std::string& line)
{
    const auto space = line.find_first_of(" \t");
    const std::string name = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : trim(line.substr(space));
    const Command* command = nullptr;
    for (const auto& c : commands())
        if (name == c.name)
            command = &c;
    if (command == nullptr) {
        console::event("error", "unknown command \"" + name + "\" (help lists the commands)");
        return;
    }
    m_toastsBeforeCommand = ui::ToastCenter::defaultCenter().history().size();
    Args args;
    if (command->run == &ConsoleDriver::say || command->run == &ConsoleDriver::sing || command->run == &ConsoleDriver::golive
        || command->run == &ConsoleDriver::tap || command->run == &ConsoleDriver::type) {
        if (!rest.empty())
            args.push_back(rest);
    } else {
        std::istringstream words(rest);
        for (std::string word; words >> word;)
            args.push_back(word);
    }
    if (args.size() < command->minArgs || args.size() > command->maxArgs) {
        console::event("error", std::string("usage: ") + command->usage);
        return;
    }
    // A password is never echoed, nor what is typed into a password field.
    if (name == "login" || name == "accountlogin")
        console::event("command", name + " " + args[0] + " ***");
    else
        console::event("command", name == "type" && ConsoleTouch::typingIsSecret() ? "type ***" : line);
    m_busy = true;
    const uint64_t number = ++m_commandNumber;
    platform::MainLoop::main().postDelayed(
        kCommandTimeout,
        m_scope.bind([this, number, name] {
            if (m_busy && number == m_commandNumber) {
                console::event("error", name + ": no answer within "
                                            + std::to_string(kCommandTimeout.count() / 1000) + " s");
                done();
            }
        }),
        this, "timeout");
    (this->*command->run)(args);
}

void ConsoleDriver::stop()
{
    if (!m_finished)
        quit({});
}

void ConsoleDriver::done()
{
    if (!m_busy)
        return;
    m_busy = false;
    platform::MainLoop::main().cancelPrevious(this, "timeout");
    // On the next turn of the loop, so a command that answers at once does
    // not run the next one inside its own call.
    platform::MainLoop::main().post(m_scope.bind([this] { pump(); }));
}

void ConsoleDriver::finish()
{
    m_busy = false;
    m_finished = true;
    m_queue.clear();
    platform::MainLoop::main().cancelPrevious(this);
    if (m_onFinished)
        m_onFinished();
}

void ConsoleDriver::help(const Args&)
{
    for (const auto& c : commands()) {
        std::string usage = c.usage;
        usage.resize(std::max<size_t>(usage.size() + 2, 22), ' ');
        console::event("help", usage + c.meaning);
    }
    done();
}

void ConsoleDriver::login(const Args& args)
{
    if (!wholeNumber(args[0], 1, 99999999999999)) {
        console::event("error", "login: \"" + args[0] + "\" is not a phone number");
        return done();
    }
    m_api->loginWithPhone(
        args[0], args[1], m_scope.bind([this, waiting = waitingCommand()](int64_t code, const std::string& message) {
            if (!waiting())
                return;
            auto user = VMWebClientManager::defaultWebClient().currentUserItem();
            if (code == 1 && user)
                loggedIn(user, "logged in as " + user->name() + " (" + std::to_string(user->ID) + ")");
            else
                console::event(
                    "error", "login refused (" + std::to_string(code) + ")" + (message.empty() ? "" : ": " + message));
            done();
        }));
}

void ConsoleDriver::loggedIn(const std::shared_ptr<VMCurrentUserItem>& user, const std::string& line)
{
    m_account = user;
    m_accountId = user->ID;
    console::event("login", line);
    ConsoleScreens::shared().show(ConsoleScreens::Screen::LoggedIn);
}

void ConsoleDriver::accountlogin(const Args& args)
{
    auto& account = VMZORPWebClientManager::defaultWebClient();
    account.setDelegate(m_accountScreen);
    m_accountScreen->onLogin = [this, waiting = waitingCommand()](int32_t code, int64_t userId,
                                                                   const std::optional<std::string>& reason) {
        if (!waiting())
            return;
        auto user = VMWebClientManager::defaultWebClient().currentUserItem();
        if (code == 1 && user) {
            loggedIn(user, "logged in to the account server as " + std::to_string(userId));
        } else {
            console::event("error", "accountlogin refused (" + std::to_string(code) + ")" +
                                        (reason && !reason->empty() ? ": " + *reason : std::string()));
        }
        done();
    };
    const int32_t code = account.loginWithUserName(args[0], args[1]);
    if (code != VMZORPWebClientManager::kLoginSent) {
        m_accountScreen->onLogin = nullptr;
        console::event("error", code == VMZORPWebClientManager::kNoNetwork ? std::string("accountlogin: no network")
                                                                           : "accountlogin refused (" + std::to_string(code) + ")");
        done();
    }
}

void ConsoleDriver::rooms(const Args&)
{
    // With the app's screens up, the list is read where a person reads it.
    const bool onScreen = ConsoleScreens::shared().active() && ConsoleTouch::keyWindow();
    fetchRooms([this, onScreen](std::optional<RoomList> list) {
        if (list && onScreen)
            return roomsOnScreen(std::move(*list));
        if (list) {
            for (const auto& room : *list) {
                const auto& anchor = room->user();
                console::event("room", std::to_string(room->ID) + " \"" + room->title + "\" by "
                                           + (anchor ? anchor->name() : std::string()) + ", "
                                           + std::to_string(room->aud) + " watching");
            }
            console::event("rooms", std::to_string(list->size()) + " live");
            ConsoleScreens::shared().show(ConsoleScreens::Screen::RoomList);
        }
        done();
    });
}

void ConsoleDriver::enter(const Args& args)
{
    const auto roomId = wholeNumber(args[0], 1, INT64_MAX);
    if (!roomId) {
        console::event("error", "enter: \"" + args[0] + "\" is not a room id");
        return done();
    }
    if (m_broadcast->active()) {
        console::event("error", "enter: you are live in room " + std::to_string(m_broadcast->roomId())
                                    + " (leave ends the broadcast)");
        return done();
    }
    if (auto room = viewedRoom()) {
        console::event("error", "enter: in room " + std::to_string(room->ID) + " already (leave first)");
        return done();
    }
    fetchRooms([this, id = *roomId](std::optional<RoomList> list) {
        if (!list)
            return done();
        std::shared_ptr<XXHomeObj> listed;
        for (const auto& r : *list)
            if (r->ID == id)
                listed = r;
        if (!listed) {
            console::event("error", "enter: no live room " + std::to_string(id) + " (rooms lists them)");
            return done();
        }
        // A user enters as a finger does, from the room's cell on the home tab.
        if (const auto me = model::loggedInUser(); me && me->ID != 0 && ConsoleScreens::shared().active())
            return enterThroughHome(listed);
        const nlohmann::json* room = &listed->roomJson;
        if (!model::loggedInUser()) {
            // The room server gives a visitor an identity of its own. A
            // visitor is a guest to the room service, which refuses a
            // guest's chat, flowers and mics rather than send them.
            auto guest = std::make_shared<VMCurrentUserItem>();
            guest->isGuest = true;
            VMWebClientManager::defaultWebClient().setCurrentUserItem(guest);
            console::event("note", "entering as a guest: no one is logged in");
        }
        auto client = VMRoomWebClientManager::defaultWebClient();
        if (!client->liveZovuUserLoginRoom(*room)) {
            console::event("error", "enter: no network");
            return done();
        }
        // As a screen does: the entry clears the delegate, so it is set after.
        m_screen->onEntered = [this, waiting = waitingCommand()](bool ok) {
            if (!waiting())
                return;
            if (ok)
                ConsoleScreens::shared().show(ConsoleScreens::Screen::Room);
            done();
        };
        client->setDelegate(m_screen);
    });
}

void ConsoleDriver::say(const Args& args)
{
    if (!inRoom()) {
        console::event("error", "say: not in a room (enter ID first)");
        return done();
    }
    if (m_roomOnScreen && shownRoomScreen())
        return sayOnScreen(args[0]);
    // A public line to everyone; the server's echo shows it in the chat.
    const int32_t result = VMRoomWebClientManager::defaultWebClient()->SendChat(0, 0, args[0], true);
    switch (result) {
    case 5:
        break;
    case 4:
        console::event("error", "say: nothing to say");
        break;
    case 1003:
        console::event("error", "say: guests may not talk here (log in first)");
        break;
    case 1:
        console::event("error", "say: you may not talk in this room");
        break;
    default:
        console::event("error", "say: the line was refused (" + std::to_string(result) + ")");
        break;
    }
    done();
}

void ConsoleDriver::gift(const Args& args)
{
    if (!wholeNumber(args[0], 1, INT32_MAX)) {
        console::event("error", "gift: \"" + args[0] + "\" is not a gift id");
        return done();
    }
    const auto asked = wholeNumber(args[1], 1, 9999);
    if (!asked) {
        console::event("error", "gift: the count must be a whole number from 1 to 9999");
        return done();
    }
    // A count the room's gift panel does not give is given on neither road.
    if (!VMGiftItem::isGivenCount(*asked)) {
        console::event("error", "gift: " + giftCountRefusal(*asked));
        return done();
    }
    auto room = model::currentRoom();
    if (!room || !inRoom()) {
        console::event("error", "gift: not in a room (enter ID first)");
        return done();
    }
    // His own room screen has no gift button: an anchor gives to no one there.
    if (m_broadcast->active()) {
        console::event("error", "gift: you are live in room " + std::to_string(m_broadcast->roomId())
                                    + " (the anchor's room screen has no gift button)");
        return done();
    }
    // A room entered from its cell: through its gift panel, as a finger gives.
    if (m_roomOnScreen && shownRoomScreen())
        return giftOnScreen(*wholeNumber(args[0], 1, INT32_MAX), int32_t(*wholeNumber(args[1], 1, 9999)));
    int64_t anchor = 0;
    {
        std::lock_guard lock(room->userListLock);
        anchor = room->anchorUserItem ? room->anchorUserItem->ID : 0;
    }
    if (anchor == 0) {
        console::event("error", "gift: this room has no anchor to give to");
        return done();
    }
    const int64_t giftId = *wholeNumber(args[0], 1, INT32_MAX);
    const int32_t count = int32_t(*wholeNumber(args[1], 1, 9999));
    auto item = room->giftItemWithId(giftId);
    // The next command waits for the room server's answer, so that a balance
    // asked right after counts the gift.
    m_screen->onGiftAnswered = [this, waiting = waitingCommand()](int32_t) {
        if (waiting())
            done();
    };
    console::event("gift", "giving " + std::to_string(count) + " x gift " + std::to_string(giftId) + " to user "
                               + std::to_string(anchor));
    VMRoomWebClientManager::defaultWebClient()->sendLiveZovuGiftToUser(anchor, giftId, item ? item->name : "", count);
}

std::string ConsoleDriver::giftCountRefusal(int64_t count)
{
    return "the gift panel offers no count of " + std::to_string(count) + " (a tap on a gift steps " + giftCounts() + ")";
}

void ConsoleDriver::audience(const Args&)
{
    auto room = model::currentRoom();
    if (!room || !inRoom()) {
        console::event("error", "audience: not in a room (enter ID first)");
        return done();
    }
    const auto users = room->userListCopy();
    std::string names;
    for (const auto& user : users)
        if (user)
            names += (names.empty() ? "" : ", ") + (user->name().empty() ? std::to_string(user->ID) : user->name());
    console::event("audience", std::to_string(users.size()) + " in the room: " + names);
    done();
}

bool ConsoleDriver::loggedIn(const std::string& command)
{
    auto user = model::loggedInUser();
    if (user && user->ID != 0) {
        // The console's login over the account server, still the user's.
        if (user == m_account.lock() && user->ID == m_accountId)
            return true;
        // A login the app made, the screens' or the console's own: what it
        // saved stays until a log-out, which a room's visitor identity
        // taking the item afterwards does not undo.
        if (!user->zorpToken.empty() && !platform::UserDefaults::standard().stringForKey("logintype").empty())
            return true;
    }
    console::event("error", command + ": not logged in (login PHONE PASSWORD first)");
    done();
    return false;
}

void ConsoleDriver::follow(const Args& args)
{
    const auto target = wholeNumber(args[0], 1, INT64_MAX);
    if (!target) {
        console::event("error", "follow: \"" + args[0] + "\" is not a user id");
        return done();
    }
    if (!loggedIn("follow"))
        return;
    if (m_roomOnScreen && shownRoomScreen())
        return followOnScreen(*target);
    m_api->follow(*target, true,
        m_scope.bind([this, waiting = waitingCommand(), id = *target](int64_t ret, const std::string& message) {
            if (!waiting())
                return;
            if (ret == 0)
                console::event("follow", "following " + std::to_string(id));
            else
                console::event(
                    "error", "follow: refused (" + std::to_string(ret) + ")" + (message.empty() ? "" : ": " + message));
            done();
        }));
}

void ConsoleDriver::balance(const Args&)
{
    if (!loggedIn("balance"))
        return;
    // The anchor's live room shows no balance and lies over the me page until
    // he ends it: his balance is then the pay service's.
    const bool live = m_broadcast->active();
    if (!live && ConsoleTouch::keyWindow() && (!m_roomOnScreen || shownRoomScreen()))
        return balanceOnScreen();
    m_api->getTotalAccount(m_scope.bind([this, live, waiting = waitingCommand()](
                                            int64_t code, const std::string& message) {
        if (!waiting())
            return;
        auto user = model::loggedInUser();
        if (code == 1 && user)
            console::event("balance", std::to_string(user->userBalance()) + " coins"
                                          + (live ? " (the pay service: the live room shows no balance)" : ""));
        else
            console::event("error", "balance: refused (" + std::to_string(code) + ")" + (message.empty() ? "" : ": " + message));
        done();
    }));
}

void ConsoleDriver::golive(const Args& args)
{
    if (!loggedIn("golive"))
        return;
    if (m_broadcast->active()) {
        console::event("error", "golive: already live in room " + std::to_string(m_broadcast->roomId()));
        return done();
    }
    if (auto room = viewedRoom()) {
        console::event("error", "golive: in room " + std::to_string(room->ID) + " as a viewer (leave first)");
        return done();
    }
    // The panel's steps, the room's allocation, the owner's login and the
    // push's first frames follow one another: more than one answer's time.
    giveMoreTime("golive", kLiveTimeout);
    // A person goes live from the tab bar's live button.
    if (ConsoleScreens::shared().active() && ConsoleTouch::keyWindow())
        return goLiveOnScreen(args.empty() ? std::string() : args[0]);
    // The command is answered once the push runs (or a step failed); the
    // broadcast then goes on while later commands run.
    m_broadcast->start(*m_api, [this, waiting = waitingCommand()](bool) {
        if (waiting())
            done();
    });
}

void ConsoleDriver::recharge(const Args& args)
{
    if (!wholeNumber(args[0], 1, INT64_MAX)) {
        console::event("error", "recharge: \"" + args[0] + "\" is not a number of coins");
        return done();
    }
    if (!loggedIn("recharge"))
        return;
    if (m_roomOnScreen && shownRoomScreen()) {
        console::event("error", "recharge: in a room (leave first)");
        return done();
    }
    if (!ConsoleScreens::shared().active() || !ConsoleTouch::keyWindow()) {
        console::event("error", "recharge: the recharge screen is not shown here");
        return done();
    }
    rechargeOnScreen(args[0]);
}

void ConsoleDriver::giveMoreTime(const std::string& name, std::chrono::milliseconds timeout)
{
    auto& loop = platform::MainLoop::main();
    loop.cancelPrevious(this, "timeout");
    loop.postDelayed(
        timeout,
        m_scope.bind([this, name, timeout, number = m_commandNumber] {
            if (m_busy && number == m_commandNumber) {
                console::event("error", name + ": no answer within " + std::to_string(timeout.count() / 1000) + " s");
                done();
            }
        }),
        this, "timeout");
}

void ConsoleDriver::sing(const Args& args)
{
    if (!m_broadcast->active()) {
        console::event("error", "sing: not live (golive first)");
        return done();
    }
    // The song service makes and sends three files: on a slow link that may
    // take longer than other commands are given.
    giveMoreTime("sing", kSongTimeout);
    // Answered once the song plays (or a step failed); it goes on playing
    // while later commands run, until leave.
    m_song->start(
        args[0], [this, waiting = waitingCommand()] { return waiting() && m_broadcast->active(); },
        [this](bool) { done(); });
}

std::shared_ptr<VMCurrentRoomItem> ConsoleDriver::viewedRoom() const
{
    auto room = model::currentRoom();
    return room && VMRoomWebClientManager::defaultWebClient() ? room : nullptr;
}

bool ConsoleDriver::leaveRoom()
{
    if (m_broadcast->active()) {
        const int64_t id = m_broadcast->roomId();
        m_song->stop();
        m_broadcast->stop();
        if (id != 0)
            console::event("leave", "left room " + std::to_string(id));
        return true;
    }
    if (leaveOnScreen(false))
        return true;
    auto room = viewedRoom();
    if (!room)
        return false;
    m_tee.reset();
    m_roomOnScreen = false;
    m_screen->onEntered = nullptr;
    m_screen->onGiftAnswered = nullptr;
    VMRoomWebClientManager::defaultWebClient()->LogOutRoom();
    console::event("leave", "left room " + std::to_string(room->ID));
    // A room screen still shown (the program ends in a room a finger
    // entered) is no screen after leaving: kept as the last one seen.
    ConsoleScreens::shared().show(shownRoomScreen() ? ConsoleScreens::Screen::AtQuit
                                                    : ConsoleScreens::Screen::RoomLeft);
    return true;
}

void ConsoleDriver::leave(const Args&)
{
    if (m_broadcast->active() && m_broadcast->onScreen() && m_roomOnScreen && shownRoomScreen())
        return endLiveOnScreen();
    if (!m_broadcast->active() && leaveOnScreen(true))
        return;
    if (!leaveRoom())
        console::event("error", "leave: not in a room");
    done();
}

void ConsoleDriver::wait(const Args& args)
{
    auto s = seconds(args[0], 600);
    if (!s) {
        console::event("error", "wait: the time must be a number of seconds from 0 to 600");
        return done();
    }
    // Waiting is the command's whole point: no time-out applies.
    platform::MainLoop::main().cancelPrevious(this, "timeout");
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(int64_t(*s * 1000)), m_scope.bind([this] { done(); }),
                                           this, "wait");
}

void ConsoleDriver::frames(const Args&)
{
    console::event("frames", m_frames ? m_frames() : "no window");
    done();
}

void ConsoleDriver::syncs(const Args&)
{
    console::event("syncs", std::to_string(platform::files::syncsOnMainThread()) + " on the main thread, which waited "
                                + std::to_string(platform::DiskWriter::shared().waitsOnMainThread())
                                + " times for the disk writer");
    done();
}

void ConsoleDriver::quit(const Args&)
{
    leaveRoom();
    console::event("quit", "bye");
    finish();
}
