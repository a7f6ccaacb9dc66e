#include "app/shell/AppSnapshot.h"

#include "app/shell/AppDelegate.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIRender.h"

#include <chrono>
#include <cstdio>

namespace AppSnapshot {

AppDelegate& launch()
{
    // The delegate lives as long as the process, as the application's does.
    static AppDelegate* delegate = new AppDelegate;
    auto& app = ui::UIApplication::sharedApplication();
    app.setDelegate(delegate);
    app.launch();
    return *delegate;
}

int run(const std::filesystem::path& dir)
{
    AppDelegate* delegate = &launch();
    platform::MainLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(1500));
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
