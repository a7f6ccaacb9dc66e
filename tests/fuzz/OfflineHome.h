// For a fuzz target whose code may ask the web services or keep files: every
// request of the HTTP layer fails at once, on this machine, what is kept goes
// to an app home of the target's own (a fresh folder named after it), and
// the log is silent. Called once, before the first input.
#pragma once

#include "platform/AppHome.h"
#include "platform/Log.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

inline void offlineWithOwnHome(const std::string& name)
{
    ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
    ::setenv("all_proxy", "http://127.0.0.1:1", 1);
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    std::string home = (std::filesystem::temp_directory_path() / ("velmora-" + name + "-XXXXXX")).string();
    platform::AppHome::setHome(::mkdtemp(home.data()));
    platform::Log::setSink([](platform::LogLevel, const std::string&) {});
}
