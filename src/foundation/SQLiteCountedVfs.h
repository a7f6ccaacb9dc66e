// SQLite's file layer as the store uses it, with every sync it makes counted
// by the app's sync counter (platform::files), so that a commit or checkpoint
// synced on the main thread shows as the fault it is, beside the app's own
// syncs. A write fault the tests script for a file
// (platform::files::setWriteFaultForTesting) fails SQLite's writes of it as
// the device would: a full disk, else an I/O error. Everything else is passed
// through to the default layer unchanged.
#pragma once

#include <functional>

namespace foundation {

// Makes the counting layer SQLite's default, once per process; later calls
// do nothing. Safe from any thread. False when SQLite refused it (the files
// then open through the default layer, uncounted).
bool installCountedSQLiteVfs();

// Tests: before each read SQLite makes of a file through the counting layer,
// `hook` is called with the file's name on the reading thread, as a slow
// disk would hold it; an empty hook ends it. Safe from any thread.
void setSQLiteReadHookForTesting(std::function<void(const char* file)> hook);

} // namespace foundation
