// "velmora --snapshot DIR": launches the app headless against the configured
// hosts, lets the start-up's requests run for a moment on the main loop, and
// writes the first screen as DIR/first-screen.png. Main thread.
#pragma once

#include <filesystem>

namespace AppSnapshot {

// 0 when the picture was written, 1 when it could not be.
int run(const std::filesystem::path& dir);

} // namespace AppSnapshot
