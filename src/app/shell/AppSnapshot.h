// "velmora --snapshot DIR": launches the app headless against the configured
// hosts, lets the start-up's requests run for a moment on the main loop, and
// writes the first screen as DIR/first-screen.png. Main thread.
#pragma once

#include <filesystem>

class AppDelegate;

namespace AppSnapshot {

// The app shell launched headless, as the system would launch it; its
// delegate lives as long as the process. The launch's posted work is not run.
AppDelegate& launch();

// 0 when the picture was written, 1 when it could not be.
int run(const std::filesystem::path& dir);

} // namespace AppSnapshot
