#include "ConsoleScreens.h"

#include "ConsoleOutput.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/AppSnapshot.h"
#include "app/shell/LCTabBarViewControllerD.h"
#include "web_api/NSObjectXX.h"
#include "web_api/VMAppShellLink.h"
#include "platform/AppHome.h"
#include "platform/DiskWriter.h"
#include "platform/Log.h"
#include "platform/Image.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

// A list closing its refresh or a pager turning takes a few tenths of a
// second; on a loaded machine several times that. A screen still moving
// then is kept as it stands.
constexpr std::chrono::milliseconds kRestWait{3000};

// A list or pager of the window still on its way by itself: kept now, the
// screen would show it part-way (a refresh's gap above the first cell).
bool anyScrollMoving(const ui::UIView& view)
{
    if (const auto* scroll = dynamic_cast<const ui::UIScrollView*>(&view); scroll && scroll->isMoving())
        return true;
    return std::any_of(view.subviews().begin(), view.subviews().end(),
                       [](const auto& sub) { return anyScrollMoving(*sub); });
}

} // namespace

ConsoleScreens& ConsoleScreens::shared()
{
    static ConsoleScreens* screens = new ConsoleScreens; // lives until exit, as the shell does
    return *screens;
}

bool ConsoleScreens::start(const std::filesystem::path& parent)
{
    if (active())
        return true;
    // One folder per session, named by its start, so no session overwrites another's.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "session-%Y%m%d-%H%M%S", &local);
    std::filesystem::path folder = parent / name;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(folder, ec); ++n)
        folder = parent / (std::string(name) + "-" + std::to_string(n));
    if (!std::filesystem::create_directories(folder, ec)) {
        console::event("error", "no snapshots: cannot make " + platform::AppHome::shown(folder).string());
        return false;
    }
    m_folder = folder;

    AppDelegate& app = AppSnapshot::launch();
    platform::MainLoop::main().drain();
    m_app = &app;
    // Kept as the user sees it once it has settled: a saved login's home tab
    // with its list and pictures in, not their placeholders.
    AppSnapshot::waitForStartUpRequests(AppSnapshot::kMostWait);
    write("start-up");
    return true;
}

void ConsoleScreens::homeTabAtRoot()
{
    if (!m_app->window || !m_app->tabbar)
        return;
    // As the login screen does once a user is in (the console logs in
    // through the account service, behind it): its stack unwound, the
    // shell's tab bar becomes the root and the launch is counted.
    if (m_app->window->rootViewController() != m_app->tabbar) {
        ui::UIViewController* top = m_app->window->topViewController();
        if (auto* nav = top ? top->navigationController() : nullptr)
            nav->popToRootViewController(false);
        if (const auto shell = VMAppShellLink::shared(); shell && top) {
            shell->showTabBarAsRoot();
            NSObjectXX::statisticsWithType(0);
        } else {
            m_app->window->setRootViewController(m_app->tabbar);
        }
    }
    m_app->tabbar->setSelectedIndex(0);
    if (auto* nav = dynamic_cast<ui::UINavigationController*>(m_app->tabbar->selectedViewController()))
        nav->popToRootViewController(false);
}

void ConsoleScreens::showHome()
{
    if (active())
        homeTabAtRoot();
}

void ConsoleScreens::show(Screen screen)
{
    if (!active())
        return;
    switch (screen) {
    case Screen::LoggedIn:
        homeTabAtRoot();
        AppSnapshot::waitForStartUpRequests(AppSnapshot::kMostWait);
        write("logged-in");
        return;
    case Screen::RoomList:
        homeTabAtRoot();
        write("rooms");
        return;
    case Screen::Room:
        // A room entered through its home cell is on screen already. A
        // guest, whom the home tab sends to the login screen, has no road
        // to a room screen: the screen kept is the one the guest sees.
        write("room");
        return;
    case Screen::RoomLeft:
        homeTabAtRoot();
        write("left-room");
        return;
    case Screen::AtQuit:
        write("at-quit");
        return;
    }
}

namespace {

// The name becomes part of a file name in the session's folder: nothing that
// could lead out of it or hide the file.
bool nameFits(const std::string& name, std::string& error)
{
    const bool fits = !name.empty() && name.size() <= 64 && name[0] != '.'
        && std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
           });
    if (!fits)
        error = "\"" + name + "\" is no snapshot name (letters, digits, '-', '_' and '.', at most 64)";
    return fits;
}

} // namespace

std::string ConsoleScreens::notWritten() const
{
    return "the snapshot could not be written in " + platform::AppHome::shown(m_folder).string();
}

std::optional<std::filesystem::path> ConsoleScreens::keep(const std::string& name, std::string& error)
{
    if (!active()) {
        error = "no screens are kept in this session";
        return std::nullopt;
    }
    if (!nameFits(name, error))
        return std::nullopt;
    auto path = write(name);
    if (!path)
        error = notWritten();
    return path;
}

std::optional<std::filesystem::path> ConsoleScreens::snap(const std::string& name, std::string& error)
{
    auto path = keep(name, error);
    // A picture asked for is answered once it is on disk (whoever reads the
    // answer reads the file next): the writer's wait for this file alone,
    // and its tree handed over before it. The screens the session passes
    // through are never waited for.
    if (path && !platform::DiskWriter::shared().flush(*path)) {
        error = notWritten();
        path.reset();
    }
    return path;
}

std::optional<std::filesystem::path> ConsoleScreens::write(const std::string& name)
{
    // The screen the user is looking at: an alert's window is key over the
    // shell's own.
    const auto shown = [this] {
        ui::UIWindow* key = ui::UIApplication::sharedApplication().keyWindow();
        return key ? key : m_app->window.get();
    };
    auto& loop = platform::MainLoop::main();
    loop.drain();
    loop.runUntil([&] { return !shown() || !anyScrollMoving(*shown()); }, kRestWait);
    ui::UIWindow* window = shown();
    if (!window)
        return std::nullopt;
    char number[8];
    std::snprintf(number, sizeof number, "%02zu-", m_written + 1);
    const auto path = m_folder / (number + name + ".png");
    // Drawn here, encoded and written by the app's disk writer: zlib over the
    // whole window, and a PNG's write ends with a sync of the disk, neither
    // of which the screens must wait for.
    platform::Image picture = ui::renderImage(*window);
    if (picture.empty()) {
        VLOG_WARN("the snapshot %s could not be drawn", path.c_str());
        return std::nullopt;
    }
    // The tree beside the picture says in words what the picture shows;
    // handed over first, so that it is on disk once the picture is.
    auto text = path;
    text.replace_extension(".txt");
    const std::string tree = ui::dumpTree(*window);
    // A snapshot is written once and never again with a later change: a
    // refused file is the snapshot's own failure, told in snap's words.
    const auto unwritten = [reason = notWritten()](const std::filesystem::path& file) {
        return [reason, name = file.filename().string()](bool written) {
            if (!written)
                VLOG_WARN("%s (%s)", reason.c_str(), name.c_str());
        };
    };
    auto& writer = platform::DiskWriter::shared();
    writer.write(text, std::vector<uint8_t>(tree.begin(), tree.end()), 0644, unwritten(text));
    writer.writeMade(path, [picture = std::move(picture)] { return picture.encodePng(); }, 0644, unwritten(path));
    ++m_written;
    return path;
}
