// For a fuzz target whose code may ask the web services or keep files: every
// request of the HTTP layer fails at once, on this machine, what is kept goes
// to an app home of the target's own (a fresh folder named after it), and
// the log is silent. Called once, before the first input. The home goes when
// the program exits; one that cannot be made ends it, saying why.
#pragma once

#include "platform/AppHome.h"
#include "platform/Log.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

inline void offlineWithOwnHome(const std::string& name)
{
    ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
    ::setenv("all_proxy", "http://127.0.0.1:1", 1);
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    std::string home = (std::filesystem::temp_directory_path() / ("velmora-" + name + "-XXXXXX")).string();
    if (!::mkdtemp(home.data())) {
        std::fprintf(stderr, "%s cannot make its app home %s: %s\n", name.c_str(), home.c_str(), std::strerror(errno));
        std::exit(EXIT_FAILURE);
    }
    // A fuzz run ends by exit() after its last input: every run left a folder.
    static const std::filesystem::path made = home;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    platform::AppHome::setHome(made);
    platform::Log::setSink([](platform::LogLevel, const std::string&) {});
}
