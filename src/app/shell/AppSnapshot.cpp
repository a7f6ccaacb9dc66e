#include "app/shell/AppSnapshot.h"

#include "app/shell/AppDelegate.h"
#include "platform/HttpInFlight.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIRender.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace AppSnapshot {

namespace {

constexpr std::chrono::milliseconds kQuietSpell{100};

} // namespace

AppDelegate& launch()
{
    // The delegate lives as long as the process, as the application's does.
    static AppDelegate* delegate = new AppDelegate;
    auto& app = ui::UIApplication::sharedApplication();
    app.setDelegate(delegate);
    app.launch();
    return *delegate;
}

bool waitForStartUpRequests(std::chrono::milliseconds most)
{
    auto& loop = platform::MainLoop::main();
    const auto until = std::chrono::steady_clock::now() + most;
    // A reply's work may post more work that sends the next request (a list,
    // then its pictures): settled means nothing in flight after the posted
    // work has run.
    for (;;) {
        loop.drain();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (platform::httpRequestsInFlight() == 0) {
            // A screen may start its request from a timer just after it
            // appears: a short spell with nothing sent is the end.
            if (!loop.runUntil([] { return platform::httpRequestsInFlight() > 0; },
                    std::min(kQuietSpell, std::max(left, std::chrono::milliseconds(0)))))
                return true;
            continue;
        }
        if (left.count() <= 0)
            return false;
        loop.runUntil([] { return platform::httpRequestsInFlight() == 0; }, left);
    }
}

int run(const std::filesystem::path& dir)
{
    AppDelegate* delegate = &launch();
    waitForStartUpRequests(kMostWait);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto path = dir / "first-screen.png";
    if (!delegate->window || !ui::renderPng(*delegate->window, path)) {
        std::fprintf(stderr, "velmora: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("snapshot: %s\n", path.c_str());
    return 0;
}

} // namespace AppSnapshot
