// The client program. It reports its version and the folders it uses, takes
// its settings (--settings FILE, the user defaults) and then runs the console
// driver over the room service and the web API: commands from a script
// (--script FILE) or typed at the terminal (the default, also -i). Until the
// room service takes over the console, --seconds N runs the bare room session
// against the room list of the web host instead.
#include "AppSettings.h"
#include "ConsoleDriver.h"
#include "ConsoleOutput.h"
#include "ConsoleRoomSession.h"

#include "foundation/VMWebClientManager.h"
#include "platform/AppHome.h"
#include "platform/MainLoop.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace {

const char* const kUsage =
    "usage: velmora [--home DIR] [--settings FILE] [--script FILE | -i | --seconds N]\n"
    "  --home DIR       app home (also $VELMORA_HOME)\n"
    "  --settings FILE  merge a JSON object of settings into the user defaults\n"
    "  --script FILE    run console commands from FILE, then quit\n"
    "  -i               console commands typed at the terminal (the default)\n"
    "  --seconds N      the bare room session for N seconds instead\n";

struct Options {
    std::optional<std::string> settings;
    std::optional<std::string> script;
    bool interactive = false;
    std::optional<int> seconds;
};

int badArguments(const std::string& message)
{
    std::fprintf(stderr, "velmora: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Empty optional with the reason in `error` when the arguments do not hold.
std::optional<Options> parse(int argc, char** argv, std::string& error)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--home" || arg == "--settings" || arg == "--script" || arg == "--seconds";
        if (takesValue && (i + 1 >= argc || std::string(argv[i + 1]).empty())) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        if (arg == "--home") {
            ++i;  // read by AppHome::configure
        } else if (arg == "--settings") {
            options.settings = argv[++i];
        } else if (arg == "--script") {
            options.script = argv[++i];
        } else if (arg == "-i" || arg == "--interactive") {
            options.interactive = true;
        } else if (arg == "--seconds") {
            const std::string text = argv[++i];
            int value = 0;
            auto [end, e] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (e != std::errc() || end != text.data() + text.size() || value < 0 || value > 3600) {
                error = "--seconds needs a whole number from 0 to 3600";
                return std::nullopt;
            }
            options.seconds = value;
        } else {
            error = "unknown argument \"" + arg + "\"";
            return std::nullopt;
        }
    }
    if (int(options.script.has_value()) + int(options.interactive) + int(options.seconds.has_value()) > 1) {
        error = "--script, -i and --seconds exclude each other";
        return std::nullopt;
    }
    return options;
}

int runDriver(const Options& options)
{
    platform::MainLoop& loop = platform::MainLoop::main();
    ConsoleDriver driver;
    driver.onFinished([&loop] { loop.stop(); });
    if (options.script) {
        std::ifstream in(*options.script);
        if (!in) {
            std::fprintf(stderr, "velmora: cannot read the script %s\n", options.script->c_str());
            return 2;
        }
        for (std::string line; std::getline(in, line);)
            driver.feed(line);
        driver.endOfInput();
    } else {
        // The terminal is read on a thread of its own, which hands each line to
        // the main loop; it may still be blocked in a read when the program
        // ends, so it is left to the exit.
        std::thread([&loop, &driver] {
            for (std::string line; std::getline(std::cin, line);)
                loop.post([&driver, line] { driver.feed(line); });
            loop.post([&driver] { driver.endOfInput(); });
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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (arg == "--version") {
            std::printf("velmora %s\n", platform::AppHome::version().c_str());
            return 0;
        }
    }
    std::string error;
    const auto options = parse(argc, argv, error);
    if (!options)
        return badArguments(error);

    std::signal(SIGPIPE, SIG_IGN);
    platform::AppHome::configure(argc, argv);
    platform::MainLoop::main().bindToCurrentThread();
    std::printf("velmora %s\n", platform::AppHome::version().c_str());
    std::printf("home:      %s\n", platform::AppHome::home().c_str());
    std::printf("documents: %s\n", platform::AppHome::documents().c_str());
    std::printf("resources: %s\n", platform::AppHome::resources().c_str());
    std::fflush(stdout);

    if (options->settings && !app_settings::importFile(*options->settings, error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return 2;
    }
    app_settings::applyServiceHosts();
    console::event("settings", "web host " + VMWebClientManager::defaultWebClient().webHost());

    if (options->seconds) {
        if (*options->seconds == 0)
            return 0;
        ISdkKernel* pKernel = nullptr;
        GetSdkKernel(&pKernel);
        // The kernel is never destroyed, so neither is the host it calls.
        static auto* s_pSession = new ConsoleRoomSession(*pKernel);
        return s_pSession->run(VMWebClientManager::defaultWebClient().webHost(),
                               std::chrono::seconds(*options->seconds));
    }
    return runDriver(*options);
}
