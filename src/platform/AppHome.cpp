#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
// The home as it was named, once this process holds the folder (gHome then
// reaches the folder itself).
std::filesystem::path gNamed;
// The locked home turned out not to be writable.
std::atomic<bool> gReadOnly{false};
// Bumps each time the home moves or is set (see AppHome::moves).
std::atomic<uint64_t> gMoves{0};

// Under gLock.
void moveHomeLocked(std::filesystem::path home)
{
    if (home == gHome)
        return;
    gHome = std::move(home);
    ++gMoves;
}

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
        moveHomeLocked(defaultHome());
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
        moveHomeLocked(home);
    }
    return problem;
}

namespace {

// A descriptor closed with its owner.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : m_fd(fd) {}
    ~OwnedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OwnedFd(OwnedFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OwnedFd& operator=(OwnedFd&&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool tryFlock(int fd)
{
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Opens the pid file in the home without following a link; a plain file only.
// Anything else at that name (a link, a folder, a pipe) is left as it is.
OwnedFd openPidFile(int homeFd, int flags)
{
    OwnedFd file(::openat(homeFd, "velmora.lock", flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    if (file.get() >= 0 && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        errno = EINVAL;
        return OwnedFd();
    }
    return file;
}

// How long a client that found the home taken waits for its owner to name
// itself: the owner takes the folder first and writes its id just after, so a
// client started at the same instant finds the file still empty.
constexpr auto kOwnerNamesItselfWithin = std::chrono::milliseconds(1000);

std::string inUse(const std::filesystem::path& home, int homeFd)
{
    // The owner writes its process id into the file once it holds the home.
    long long pid = 0;
    const auto giveUp = std::chrono::steady_clock::now() + kOwnerNamesItselfWithin;
    for (;;) {
        if (OwnedFd file = openPidFile(homeFd, O_RDONLY); file.get() >= 0) {
            char text[32] = {};
            const ssize_t n = ::pread(file.get(), text, sizeof text - 1, 0);
            if (n > 0 && text[n - 1] == '\n')
                std::from_chars(text, text + n, pid);
        }
        if (pid > 0 || std::chrono::steady_clock::now() >= giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "home '" + home.string() + "' is in use by velmora process "
           + (pid > 0 ? std::to_string(pid) : std::string("(unknown)")) + "; quit it, or start with another --home";
}

struct HeldHome {
    OwnedFd folder;
    OwnedFd pidFile;
};

} // namespace

std::string AppHome::lockForThisProcess()
{
    static std::optional<HeldHome> held;
    if (held)
        return {};
    const std::filesystem::path place = home();
    const auto cannot = [&](const std::string& why) { return "home '" + place.string() + "' cannot be locked: " + why; };
    // The lock is held on the home folder itself, so a deleted or swapped
    // velmora.lock frees nothing.
    OwnedFd folder(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return cannot(std::strerror(errno));
    if (!tryFlock(folder.get())) {
        if (errno == EWOULDBLOCK)
            return inUse(place, folder.get());
        return cannot(std::strerror(errno));
    }
    // The folder can still be renamed while this process runs, and another
    // folder (an empty one, a copy of this one) put at its name, which a
    // second client may then lock as a home of its own. So the home's files
    // are reached through the locked folder itself, not through its name: the
    // kernel's link to the descriptor follows the folder wherever it moves,
    // and the two clients never write into one folder.
    const std::filesystem::path through = "/proc/self/fd/" + std::to_string(folder.get());
    struct stat byDescriptor {}, byLink {};
    if (::fstat(folder.get(), &byDescriptor) != 0 || ::stat(through.c_str(), &byLink) != 0
        || byDescriptor.st_dev != byLink.st_dev || byDescriptor.st_ino != byLink.st_ino)
        return cannot("the folder cannot be reached through " + through.string() + " (is /proc mounted?)");
    // velmora.lock only names the owner. It is written in place, never
    // through a link: a link planted there could point at any file of the user.
    OwnedFd pidFile = openPidFile(folder.get(), O_RDWR | O_CREAT);
    if (pidFile.get() < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        // A home that cannot be written (a read-only disk, a folder of
        // another's) is still one to watch and browse from: held by its
        // folder's lock alone, it keeps nothing, and says so once here
        // rather than at each file it cannot write.
        const std::string why = std::strerror(errno);
        held.emplace(HeldHome{std::move(folder), OwnedFd()});
        {
            std::lock_guard lock(gLock);
            gNamed = place;
            moveHomeLocked(through);
        }
        gReadOnly = true;
        VLOG_WARN("home '%s' cannot be written (%s): nothing of this session will be kept", place.c_str(),
                  why.c_str());
        return {};
    }
    if (pidFile.get() < 0)
        return cannot(errno == ELOOP || errno == EINVAL || errno == EISDIR ? "velmora.lock is not a plain file"
                                                                         : std::strerror(errno));
    // A client of an earlier build locks this file instead of the folder.
    if (!tryFlock(pidFile.get())) {
        if (errno == EWOULDBLOCK)
            return inUse(place, folder.get());
        return cannot(std::strerror(errno));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(pidFile.get(), 0) != 0 || ::pwrite(pidFile.get(), pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        return cannot(std::strerror(errno));
    held.emplace(HeldHome{std::move(folder), std::move(pidFile)});
    {
        std::lock_guard lock(gLock);
        gNamed = place;
        moveHomeLocked(through);
    }
    // A process killed between a file's copy and its rename left the copy
    // behind (a saved login's among them, its token inside). Nothing of this
    // process has written yet and no other one writes here: every such copy
    // in the home is a dead process's.
    if (const size_t removed = files::removeAtomicLeftoversBelow(through))
        VLOG_INFO("removed %zu copies left by writes a stop cut short", removed);
    return {};
}

void AppHome::setHome(const std::filesystem::path& home)
{
    std::lock_guard lock(gLock);
    // A home set again at the same place may be a new folder there (a test
    // removes its home and makes it again): a move all the same.
    gHome = absoluteOrSame(home.empty() ? defaultHome() : home);
    ++gMoves;
    makeFolders(gHome);
}

uint64_t AppHome::moves() { return gMoves.load(); }

bool AppHome::readOnly()
{
    return gReadOnly.load();
}

std::string AppHome::shownInText(std::string text)
{
    constexpr std::string_view kThrough = "/proc/self/fd/";
    if (text.find(kThrough) == std::string::npos)
        return text;
    std::filesystem::path home;
    {
        std::lock_guard lock(gLock);
        if (gNamed.empty())
            return text;
        home = gHome;
    }
    const std::string through = home.string();
    const std::string place = shown(home).string();
    for (size_t at = text.find(through); at != std::string::npos; at = text.find(through, at)) {
        const size_t end = at + through.size();
        // "/proc/self/fd/3" is no part of "/proc/self/fd/31".
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            at = end;
            continue;
        }
        text.replace(at, through.size(), place);
        at += place.size();
    }
    return text;
}

std::filesystem::path AppHome::shown(const std::filesystem::path& path)
{
    std::filesystem::path home, named;
    {
        std::lock_guard lock(gLock);
        home = gHome;
        named = gNamed;
    }
    const std::filesystem::path rest = path.lexically_relative(home);
    if (named.empty() || rest.empty() || *rest.begin() == "..")
        return path;
    // The name it was given while that still names it; else wherever the
    // folder is now.
    struct stat byName {}, byLink {};
    std::filesystem::path place = named;
    if (::stat(named.c_str(), &byName) != 0 || ::stat(home.c_str(), &byLink) != 0 || byName.st_dev != byLink.st_dev
        || byName.st_ino != byLink.st_ino) {
        std::error_code ec;
        place = std::filesystem::read_symlink(home, ec);
        if (ec)
            return path;
    }
    return rest == "." ? place : place / rest;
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
