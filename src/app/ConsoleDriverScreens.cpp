// The console commands that work on whatever screen is shown: they touch the
// key window as a user would and print one line of what came of it (or one
// "error" line, having touched nothing).
#include "ConsoleDriver.h"

#include "ConsoleBroadcast.h"
#include "ConsoleOutput.h"
#include "ConsoleRoomScreen.h"
#include "ConsoleRoomTee.h"
#include "ConsoleScreens.h"
#include "ConsoleTouch.h"

#include "platform/AppHome.h"

#include <sstream>

namespace {

// How long a room screen closed by `back` may take to slide away.
constexpr std::chrono::milliseconds kScreenGoneWait{10000};

void report(const std::string& command, const ConsoleTouch::Outcome& outcome)
{
    console::event(outcome.ok ? command : "error", outcome.ok ? outcome.text : command + ": " + outcome.text);
}

} // namespace

void ConsoleDriver::screen(const Args&)
{
    const auto outcome = ConsoleTouch::screen();
    if (!outcome.ok) {
        report("screen", outcome);
        return done();
    }
    std::istringstream lines(outcome.text);
    for (std::string line; std::getline(lines, line);)
        console::event("screen", line);
    done();
}

void ConsoleDriver::tap(const Args& args)
{
    report("tap", ConsoleTouch::tap(args[0]));
    done();
}

void ConsoleDriver::type(const Args& args)
{
    report("type", ConsoleTouch::type(args[0]));
    done();
}

void ConsoleDriver::back(const Args&)
{
    if (m_broadcast->active() && m_broadcast->onScreen() && m_roomOnScreen && shownRoomScreen())
        return backFromLive();
    const bool roomShown = m_roomOnScreen && shownRoomScreen();
    const auto outcome = ConsoleTouch::back();
    report("back", outcome);
    if (!roomShown || !outcome.ok)
        return done();
    // A room screen (or its finish panel) closed this way is left as `leave`
    // leaves it: the room is not reported lost, and the command is done once
    // the screen has slid away, so the next one finds no room.
    m_tee.reset();
    m_roomOnScreen = false;
    m_screen->onGiftAnswered = nullptr;
    pollUntil([] { return shownRoomScreen() == nullptr; }, kScreenGoneWait, [this](bool) { done(); });
}

void ConsoleDriver::tab(const Args& args)
{
    report("tab", ConsoleTouch::tab(args[0]));
    done();
}

void ConsoleDriver::snap(const Args& args)
{
    std::string error;
    if (const auto path = ConsoleScreens::shared().snap(args[0], error))
        console::event("snap", "kept " + platform::AppHome::shown(*path).string());
    else
        console::event("error", "snap: " + error);
    done();
}
