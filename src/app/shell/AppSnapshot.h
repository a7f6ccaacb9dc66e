// "velmora --snapshot DIR": launches the app headless against the configured
// hosts, runs the main loop until the start-up's requests have answered or
// failed (10 s at most), and writes the first screen as
// DIR/first-screen.png. Main thread.
#pragma once

#include <chrono>
#include <filesystem>

class AppDelegate;

namespace AppSnapshot {

// The app shell launched headless, as the system would launch it; its
// delegate lives as long as the process. The launch's posted work is not run.
AppDelegate& launch();

// The longest a snapshot waits for the start-up's requests.
inline constexpr std::chrono::milliseconds kMostWait{10000};

// Runs the main loop until no request is in flight once the posted work has
// run; false when `most` passed first.
bool waitForStartUpRequests(std::chrono::milliseconds most);

// 0 when the picture was written, 1 when it could not be.
int run(const std::filesystem::path& dir);

} // namespace AppSnapshot
