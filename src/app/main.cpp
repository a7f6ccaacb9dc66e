// The client program. It reports its version and the folders it uses, takes
// its settings (--settings FILE, the user defaults), binds the room service to
// the room kernel and runs the console driver over the room service and the
// web API: commands from a script (--script FILE) or typed at the terminal
// (the default, also -i). With --window the app shell's key window is also
// shown on the desktop, and the program runs until that window is closed or
// `quit` is given. It owns its home for its whole run: a second client on the
// same home says which process has it and exits with code 3.
#include "AppSettings.h"
#include "ConsoleDriver.h"
#include "ConsoleOutput.h"
#include "ConsoleScreens.h"

#include "RoomKernel/CKernelSetting.h"
#include "app/shell/AppReachability.h"
#include "app/shell/AppSnapshot.h"
#include "foundation/VMWebClientManager.h"
#include "platform/AppHome.h"
#include "platform/CommandLine.h"
#include "platform/CredentialStore.h"
#include "platform/DiskWriter.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/Bundle.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/DesktopWindow.h"
#include "payment/XXInAppPurchseManager.h"
#include "foundation/NSDictionaryWQJson.h"
#include "room_service/VMRoomWebClientManager.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <vector>
#include <exception>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <atomic>
#include <unistd.h>

namespace {

// Ctrl-C and SIGTERM end the session as `quit` does: the room is left, a
// broadcast ended and the settings flushed. The handler only writes a byte
// to a pipe; a thread of its own reads it and posts the stop to the main
// loop, where the driver lives. A second signal ends the program at once.
int g_stopPipe[2] = {-1, -1};
std::atomic<ConsoleDriver*> g_stopDriver{nullptr};

void stopSignal(int)
{
    const char byte = 's';
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
}

void stopOnSignals(platform::MainLoop& loop)
{
    if (::pipe(g_stopPipe) != 0)
        return;
    std::thread([&loop] {
        char byte = 0;
        while (::read(g_stopPipe[0], &byte, 1) != 1) {
        }
        // The app's own step: a signal stops it whoever is logged in.
        loop.post(platform::sessionFree([&loop] {
            if (ConsoleDriver* driver = g_stopDriver.load()) {
                driver->stop();
                loop.stop();
            }
        }));
    }).detach();
    struct sigaction action {};
    action.sa_handler = stopSignal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The driver stands for the signals while it lives.
struct SignalDriver {
    explicit SignalDriver(ConsoleDriver& driver) { g_stopDriver.store(&driver); }
    ~SignalDriver() { g_stopDriver.store(nullptr); }
};

struct Options {
    std::string home;
    std::string settings;
    std::string script;
    bool interactive = false;
    std::string snapshot;
    bool window = false;
    double scale = 1;
};

// Nothing when the program goes on; else the exit code (0 after --help or
// --version, 2 with one line on stderr when the arguments do not hold).
std::optional<int> parse(int argc, char** argv, Options& options)
{
    platform::CommandLine commandLine("velmora", platform::AppHome::version(),
                                      "Live-video streaming client: the console driver over the room service and "
                                      "the web API.\n"
                                      "Exit codes: 0 when the session ended; 1 when the window could not open "
                                      "(a display that does not answer); 2 on a wrong argument, a settings file or "
                                      "home it cannot use, or --window without DISPLAY or WAYLAND_DISPLAY; 3 when "
                                      "another velmora uses the home.");
    commandLine.addString("--home", "DIR", "app home ($VELMORA_HOME, when set, wins)", options.home);
    commandLine.addString("--settings", "FILE", "merge a JSON object of settings into the user defaults",
                          options.settings);
    commandLine.addString("--script", "FILE", "run console commands from FILE, then quit", options.script);
    commandLine.addFlag("-i", "console commands typed at the terminal (the default)", options.interactive);
    commandLine.addFlag("--interactive", "the same as -i", options.interactive);
    commandLine.addString("--snapshot", "DIR", "launch headless, write DIR/first-screen.png and quit",
                          options.snapshot);
    commandLine.addFlag("--window", "also show the app in a desktop window; closing it or quit ends the program",
                        options.window);
    commandLine.addValue("--scale", "N", "pixels per point of the window (above 0, at most 8; 1 by default)",
                         [&options](std::string_view value) -> std::string {
                             try {
                                 size_t used = 0;
                                 const double scale = std::stod(std::string(value), &used);
                                 if (used == value.size() && scale > 0 && scale <= 8) {
                                     options.scale = scale;
                                     return {};
                                 }
                             } catch (const std::exception&) {
                             }
                             return "wants a number above 0 and at most 8";
                         });
    if (const auto exitCode = commandLine.parse(argc, argv))
        return exitCode;
    if (options.window && !options.snapshot.empty()) {
        std::fprintf(stderr, "velmora: --window and --snapshot exclude each other (see velmora --help)\n");
        return 2;
    }
    // Without a desktop there is nowhere to show the window: said before the
    // app launches, like any other argument that cannot be followed.
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (options.window && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "velmora: --window needs a desktop, and neither DISPLAY nor WAYLAND_DISPLAY is set\n");
        return 2;
    }
    if (int(!options.script.empty()) + int(options.interactive) + int(!options.snapshot.empty()) > 1) {
        std::fprintf(stderr, "velmora: --script, -i and --snapshot exclude each other (see velmora --help)\n");
        return 2;
    }
    // A script that cannot be read is a bad argument: say so before the app
    // launches and starts talking to its servers.
    if (!options.script.empty() && !std::ifstream(options.script)) {
        std::fprintf(stderr, "velmora: cannot read the script %s\n", options.script.c_str());
        return 2;
    }
    return std::nullopt;
}

int runDriver(const Options& options)
{
    platform::MainLoop& loop = platform::MainLoop::main();
    ConsoleDriver driver;
    const SignalDriver signalDriver(driver);
    stopOnSignals(loop);
    std::unique_ptr<ui::DesktopWindow> window;
    if (options.window) {
        std::string problem;
        window = ui::DesktopWindow::open(options.scale, "Velmora", problem);
        if (!window) {
            std::fprintf(stderr, "velmora: %s\n", problem.c_str());
            return 1;
        }
        // The window, not the end of the commands, ends a windowed session.
        // The room is left as the window closes, so the room server and the
        // player end in order.
        window->onClose([&loop, &driver] {
            driver.stop();
            loop.stop();
        });
        driver.onFrames([w = window.get()] {
            return "drawn " + std::to_string(w->framesDrawn()) + " shown " + std::to_string(w->framesShown()) +
                   ", against a whole drawing: " + w->shownAgainstWholeDrawing();
        });
    }
    // `quit` ends the program in a window too: the window goes with it.
    driver.onFinished([&loop] { loop.stop(); });
    if (!options.script.empty()) {
        std::ifstream in(options.script);
        if (!in) {
            std::fprintf(stderr, "velmora: cannot read the script %s\n", options.script.c_str());
            return 2;
        }
        for (std::string line; std::getline(in, line);)
            driver.feed(line);
        // The end of the commands, unlike `quit`, does not end a windowed
        // session: the window stays until it is closed.
        if (!window)
            driver.endOfInput();
    } else {
        // The terminal is read on a thread of its own, which hands each line to
        // the main loop; it may still be blocked in a read when the program
        // ends, so it is left to the exit.
        std::thread([&loop, &driver, windowed = bool(window)] {
            // The console's input feed: its lines log users in and out, so
            // none ends with a session.
            for (std::string line; std::getline(std::cin, line);)
                loop.post(platform::sessionFree([&driver, line] { driver.feed(line); }));
            if (!windowed)
                loop.post(platform::sessionFree([&driver] { driver.endOfInput(); }));
        }).detach();
    }
    if (!driver.finished())
        loop.run();
    loop.drain();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const auto exitCode = parse(argc, argv, options))
        return *exitCode;

    std::signal(SIGPIPE, SIG_IGN);
    if (const std::string problem = platform::AppHome::configure(options.home); !problem.empty()) {
        std::fprintf(stderr, "velmora: %s\n", problem.c_str());
        return 2;
    }
    // One process per home: a second one would write the home's files from
    // what it read and lose the first one's records (receipts among them).
    if (const std::string problem = platform::AppHome::lockForThisProcess(); !problem.empty()) {
        std::fprintf(stderr, "velmora: %s\n", problem.c_str());
        return 3;
    }
    // The kernel's diagnostic lines pass the log's level and secret filter.
    CKernelSetting::SetLogSink([](EKernelLogLevel level, const std::string& line) {
        platform::Log::writeMessage(static_cast<platform::LogLevel>(level), "RoomKernel", 0, line);
    });
    platform::MainLoop::main().bindToCurrentThread();
    std::printf("velmora %s\n", platform::AppHome::version().c_str());
    std::printf("home:      %s\n", platform::AppHome::shown(platform::AppHome::home()).c_str());
    std::printf("documents: %s\n", platform::AppHome::shown(platform::AppHome::documents()).c_str());
    std::printf("resources: %s\n", platform::AppHome::resources().c_str());
    std::fflush(stdout);

    std::string error;
    if (!options.settings.empty() && !app_settings::importFile(options.settings, error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return 2;
    }
    app_settings::applyServiceHosts();
    console::event("settings", "web host " + VMWebClientManager::defaultWebClient().webHost());

    // Linux has no App Store: the stand-in store sells the app's own
    // packages at their listed prices, so the recharge screen lists them and
    // a purchase reaches the pay service as on a phone.
    {
        const auto qid = WQJson::vmvalueForKey(platform::Bundle::main().infoDictionary(), "QID");
        std::vector<platform::SKProduct> catalogue;
        for (const auto& item : XXInAppPurchseManager::appStorePackages(qid)) {
            char* end = nullptr;
            const double price = std::strtod(item.price.c_str(), &end);
            catalogue.push_back({item.identifier, item.name, end && *end == '\0' ? price : 0, "zh_CN"});
        }
        platform::StoreFront::shared().setProducts(std::move(catalogue));
    }
    // The shell's reachability follows the machine's own network.
    AppReachability::shared().setStatusSource(&AppReachability::systemStatus);
    // The settings are written on a thread of their own: the last of them
    // reach the disk before the process goes, while what the write uses
    // (the log, the files' statics) is still there.
    // A home that cannot be written said at the start that nothing is kept.
    const auto flushWrites = [] {
        const bool told = platform::AppHome::readOnly();
        if (!platform::UserDefaults::standard().flush() && !told)
            std::fprintf(stderr, "velmora: the settings could not be written\n");
        // So are the secrets, the saved login and the archives.
        if ((!platform::CredentialStore::standard().flush() || !platform::DiskWriter::shared().flush()) && !told)
            std::fprintf(stderr, "velmora: the saved login could not be written\n");
    };
    if (!options.snapshot.empty()) {
        const int status = AppSnapshot::run(options.snapshot);
        flushWrites();
        return status;
    }
    // The room service takes the process-wide room kernel, once.
    VMRoomWebClientManager::defaultWebClient()->createRoomObject();
    // The app shell starts up as the application would, headless, and the
    // screens the session passes through are kept as pictures.
    auto& screens = ConsoleScreens::shared();
    screens.start(platform::AppHome::home() / "snapshots");
    // The start-up's own writes (settings, the first screen) are on disk
    // before the first command is read, once: a session's later writes are
    // never waited for.
    platform::UserDefaults::standard().flush();
    platform::DiskWriter::shared().flush();
    const int status = runDriver(options);
    flushWrites();
    if (screens.active())
        console::event("snapshot", std::to_string(screens.written()) + " screens in "
                                       + platform::AppHome::shown(screens.folder()).string());
    return status;
}
