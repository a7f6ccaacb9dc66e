#include "platform/AppHome.h"

#include <cstdlib>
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

void makeFolders(const std::filesystem::path& home)
{
    std::error_code ec;
    for (const char* sub : {"Documents", "Library", "tmp"})
        std::filesystem::create_directories(home / sub, ec);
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
        if (std::string_view(argv[i]) == "--home") {
            setHome(argv[i + 1]);
            return;
        }
    }
    ensureHome();
}

void AppHome::setHome(const std::filesystem::path& home)
{
    std::lock_guard lock(gLock);
    gHome = std::filesystem::absolute(home);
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
