#include "platform/AppHome.h"
#include "platform/Files.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

std::mutex gLock;
std::filesystem::path gHome;
std::filesystem::path gResources;

std::filesystem::path defaultHome()
{
    if (const char* env = std::getenv("VELMORA_HOME"); env && *env)
        return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "velmora";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "velmora";
    return std::filesystem::temp_directory_path() / "velmora";
}

// Returns what went wrong, empty when the home and its sub-folders exist.
std::string makeFolders(const std::filesystem::path& home)
{
    std::error_code ec;
    if (std::filesystem::exists(home, ec) && !std::filesystem::is_directory(home, ec))
        return "home '" + home.string() + "' is not a folder";
    for (const char* sub : {"Documents", "Library", "tmp"}) {
        const std::filesystem::path folder = home / sub;
        std::filesystem::create_directories(folder, ec);
        if (ec) return "home '" + home.string() + "' cannot be created: " + ec.message();
        if (!std::filesystem::is_directory(folder, ec))
            return "home '" + home.string() + "' cannot be created: " + folder.string() + " is not a folder";
    }
    return {};
}

std::filesystem::path absoluteOrSame(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path result = std::filesystem::absolute(path, ec);
    return ec ? path : result;
}

const std::filesystem::path& ensureHome()
{
    std::lock_guard lock(gLock);
    if (gHome.empty()) {
        gHome = defaultHome();
        makeFolders(gHome);
    }
    return gHome;
}

} // namespace

void AppHome::configure(int argc, char** argv)
{
    if (const char* env = std::getenv("VELMORA_HOME"); env && *env) {
        setHome(env);
        return;
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--home" && *argv[i + 1]) {
            setHome(argv[i + 1]);
            return;
        }
    }
    ensureHome();
}

std::string AppHome::configure(const std::filesystem::path& commandLineHome)
{
    std::filesystem::path home;
    if (const char* env = std::getenv("VELMORA_HOME"); env && *env)
        home = env;
    else if (!commandLineHome.empty())
        home = commandLineHome;
    else
        home = defaultHome();
    home = absoluteOrSame(home);
    std::string problem = makeFolders(home);
    if (problem.empty()) {
        std::lock_guard lock(gLock);
        gHome = home;
    }
    return problem;
}

std::string AppHome::lockForThisProcess()
{
    static std::optional<files::FileLock> held;
    if (held)
        return {};
    const std::filesystem::path path = home() / "velmora.lock";
    files::FileLock lock(path, false);
    if (lock.fd() < 0)
        return "home '" + home().string() + "' cannot be locked: " + std::strerror(errno);
    if (!lock.held()) {
        // The owner wrote its process id into the file once it held the lock.
        char text[32] = {};
        const ssize_t n = ::pread(lock.fd(), text, sizeof text - 1, 0);
        long long pid = 0;
        if (n > 0)
            std::from_chars(text, text + n, pid);
        return "home '" + home().string() + "' is in use by velmora process "
               + (pid > 0 ? std::to_string(pid) : std::string("(unknown)"))
               + "; quit it, or start with another --home";
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock.fd(), 0) != 0 || ::pwrite(lock.fd(), pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        return "home '" + home().string() + "' cannot be locked: " + std::strerror(errno);
    held.emplace(std::move(lock));
    return {};
}

void AppHome::setHome(const std::filesystem::path& home)
{
    std::lock_guard lock(gLock);
    gHome = absoluteOrSame(home.empty() ? defaultHome() : home);
    makeFolders(gHome);
}

std::filesystem::path AppHome::home() { return ensureHome(); }
std::filesystem::path AppHome::documents() { return ensureHome() / "Documents"; }
std::filesystem::path AppHome::library() { return ensureHome() / "Library"; }
std::filesystem::path AppHome::tmp() { return ensureHome() / "tmp"; }

std::filesystem::path AppHome::resources()
{
    std::lock_guard lock(gLock);
    if (gResources.empty()) {
        if (const char* env = std::getenv("VELMORA_RESOURCES"); env && *env)
            gResources = env;
        else
            gResources = VELMORA_SOURCE_RESOURCES;
    }
    return gResources;
}

std::string AppHome::version() { return VELMORA_VERSION; }

} // namespace platform
