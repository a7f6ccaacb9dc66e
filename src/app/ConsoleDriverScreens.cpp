// The console commands that work on whatever screen is shown: they touch the
// key window as a user would and print one line of what came of it (or one
// "error" line, having touched nothing).
#include "ConsoleDriver.h"

#include "ConsoleBroadcast.h"

#include "ConsoleOutput.h"
#include "ConsoleScreens.h"
#include "ConsoleTouch.h"

#include "platform/AppHome.h"

#include <sstream>

namespace {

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
    const auto outcome = ConsoleTouch::back();
    // A live anchor's screen takes the back as its close button: its end is
    // under way, as after leave, and the next golive starts anew.
    if (outcome.ok && m_broadcast->onScreen()) {
        m_broadcast->releaseToScreen();
        m_roomOnScreen = false;
    }
    report("back", outcome);
    done();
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
