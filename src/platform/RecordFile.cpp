#include "platform/RecordFile.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform::records {
namespace {

// Record: marker, operation ('P' put, 'D' removal), key length and value
// length (32-bit little-endian), key, value, then a 32-bit FNV-1a checksum of
// everything from the operation on.
constexpr std::string_view kMarker = "\x1eVR";
constexpr size_t kHeader = 3 + 1 + 4 + 4;
constexpr size_t kLongestKey = 4096;
constexpr size_t kLongestValue = 16 * 1024 * 1024;

uint32_t fnv1a(const uint8_t* data, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t getU32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void encode(std::vector<uint8_t>& out, char op, std::string_view key, std::span<const uint8_t> value)
{
    out.insert(out.end(), kMarker.begin(), kMarker.end());
    const size_t start = out.size();
    out.push_back(static_cast<uint8_t>(op));
    putU32(out, static_cast<uint32_t>(key.size()));
    putU32(out, static_cast<uint32_t>(value.size()));
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), value.begin(), value.end());
    putU32(out, fnv1a(out.data() + start, out.size() - start));
}

struct Parsed {
    char op;
    std::string_view key;
    std::span<const uint8_t> value;
    size_t size;
};

// The whole record at `at`, or nothing. A checksum that does not hold
// spends its length from `checkBudget`, and a record longer than what is left
// is not checked: a damaged file can hold a header every few bytes, each
// naming a length that runs to its end, and checking them all would read the
// file again for each one.
std::optional<Parsed> parseAt(std::span<const uint8_t> bytes, size_t at, size_t& checkBudget)
{
    if (bytes.size() - at < kHeader + 4 || std::memcmp(bytes.data() + at, kMarker.data(), kMarker.size()) != 0)
        return std::nullopt;
    const uint8_t* p = bytes.data() + at + kMarker.size();
    const char op = static_cast<char>(p[0]);
    const size_t keySize = getU32(p + 1);
    const size_t valueSize = getU32(p + 5);
    if ((op != 'P' && op != 'D') || keySize > kLongestKey || valueSize > kLongestValue)
        return std::nullopt;
    const size_t body = 1 + 8 + keySize + valueSize;
    if (bytes.size() - at - kMarker.size() < body + 4 || body > checkBudget)
        return std::nullopt;
    if (fnv1a(p, body) != getU32(p + body)) {
        checkBudget -= body;
        return std::nullopt;
    }
    return Parsed{op, {reinterpret_cast<const char*>(p + 9), keySize}, {p + 9 + keySize, valueSize},
                  kMarker.size() + body + 4};
}

// Flushes appended files on a thread of its own, so that no caller waits for
// the disk; whoever needs to know a change is on disk (a purchase is given
// up by the store only then) hears it on the main loop.
class Flusher {
public:
    void dirty(const std::filesystem::path& path)
    {
        std::lock_guard lock(m_mutex);
        startLocked();
        m_dirty.insert(path);
        ++m_asked;
        m_wake.notify_all();
    }
    void waitFlushed()
    {
        std::unique_lock lock(m_mutex);
        const uint64_t target = m_asked;
        m_wake.wait(lock, [&] { return m_done >= target || !m_thread.joinable(); });
    }
    void whenSynced(std::vector<std::filesystem::path> paths, std::function<void(bool)> done)
    {
        std::lock_guard lock(m_mutex);
        if (m_done >= m_asked) {
            // Nothing left to sync: what the last sync of these files said.
            bool ok = true;
            for (const auto& path : paths)
                ok = ok && !m_unsynced.contains(path);
            // The caller's callback keeps its caller's rule: a record is
            // synced whoever is logged in.
            MainLoop::main().post(sessionFree([done = std::move(done), ok] { done(ok); }));
            return;
        }
        m_waiters.push_back({m_asked, std::set<std::filesystem::path>(paths.begin(), paths.end()), true, std::move(done)});
        m_wake.notify_all();
    }
    void setHook(std::function<bool(const std::filesystem::path&)> hook)
    {
        std::lock_guard lock(m_mutex);
        m_hook = hook ? std::make_shared<const std::function<bool(const std::filesystem::path&)>>(std::move(hook))
                      : nullptr;
    }
    ~Flusher()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct Waiter {
        uint64_t target;
        std::set<std::filesystem::path> paths;
        bool ok;
        std::function<void(bool)> done;
    };

    void startLocked()
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }

    static bool sync(const std::filesystem::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const int result = files::syncToDisk(fd, true);
        ::close(fd);
        return result == 0;
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !m_dirty.empty(); });
            if (m_dirty.empty() && m_stop)
                return;
            const auto paths = std::exchange(m_dirty, {});
            const uint64_t asked = m_asked;
            const auto hook = m_hook;
            lock.unlock();
            std::set<std::filesystem::path> failed;
            for (const auto& path : paths)
                if ((hook && !(*hook)(path)) || !sync(path)) {
                    VLOG_ERROR("%s could not be synced", path.filename().c_str());
                    failed.insert(path);
                }
            lock.lock();
            for (const auto& path : paths)
                if (failed.contains(path))
                    m_unsynced.insert(path);
                else
                    m_unsynced.erase(path);
            m_done = asked;
            // Every waiter that counted on these files hears of a failed
            // sync, also one whose own round is still to come: its bytes
            // were among those not synced.
            std::vector<Waiter> ready;
            for (auto it = m_waiters.begin(); it != m_waiters.end();) {
                for (const auto& path : failed)
                    if (it->paths.contains(path))
                        it->ok = false;
                if (it->target <= m_done) {
                    ready.push_back(std::move(*it));
                    it = m_waiters.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto& waiter : ready)
                MainLoop::main().post(sessionFree([waiter = std::move(waiter)] { waiter.done(waiter.ok); }));
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<std::filesystem::path> m_dirty;
    uint64_t m_asked = 0;
    uint64_t m_done = 0;
    bool m_stop = false;
    std::vector<Waiter> m_waiters;
    // The files whose last sync failed: bytes appended before it may be lost.
    std::set<std::filesystem::path> m_unsynced;
    std::shared_ptr<const std::function<bool(const std::filesystem::path&)>> m_hook;
    std::thread m_thread;
};

Flusher& flusher()
{
    static Flusher instance;
    return instance;
}

} // namespace

std::filesystem::path lockPathFor(const std::filesystem::path& path)
{
    return path.parent_path() / ("." + path.filename().string() + ".lock");
}

bool isRecordFile(std::span<const uint8_t> bytes)
{
    return bytes.empty()
           || (bytes.size() >= kMarker.size() && std::memcmp(bytes.data(), kMarker.data(), kMarker.size()) == 0);
}

Replay replay(std::span<const uint8_t> bytes)
{
    Replay out;
    std::map<std::string, size_t> sizes;
    // Whole records are checked once each (they do not overlap); the ones
    // that fail may read at most twice the file between them, which leaves
    // room for every record of a really damaged file, so that reading stays
    // linear in the file's size.
    size_t checkBudget = 2 * bytes.size();
    size_t at = 0;
    while (at < bytes.size()) {
        auto record = parseAt(bytes, at, checkBudget);
        if (!record) {
            // Not a whole record: look for the next one that is.
            out.intact = false;
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            const size_t next = text.find(kMarker, at + 1);
            const size_t end = next == std::string_view::npos ? bytes.size() : next;
            if (!out.notWhole.empty() && out.notWhole.back().first + out.notWhole.back().second == at)
                out.notWhole.back().second += end - at;
            else
                out.notWhole.emplace_back(at, end - at);
            at = end;
            continue;
        }
        std::string key(record->key);
        if (auto it = sizes.find(key); it != sizes.end()) {
            out.deadBytes += it->second;
            sizes.erase(it);
        }
        if (record->op == 'P') {
            out.records[key].assign(record->value.begin(), record->value.end());
            out.removed.erase(key);
            sizes[key] = record->size;
        } else {
            out.records.erase(key);
            out.removed.insert(key);
            out.deadBytes += record->size;
        }
        at += record->size;
    }
    return out;
}

std::optional<std::vector<uint8_t>> Locked::read() const { return files::read(path); }

std::optional<bool> Locked::inRecordForm() const
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    uint8_t head[kMarker.size()] = {};
    ssize_t got;
    do
        got = ::read(fd, head, sizeof head);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    return got >= 0 && isRecordFile(std::span<const uint8_t>(head, size_t(got)));
}

bool Locked::append(const Records& puts, const std::vector<std::string>& removals) const
{
    std::vector<uint8_t> bytes;
    for (const auto& key : removals)
        encode(bytes, 'D', key, {});
    for (const auto& [key, value] : puts)
        encode(bytes, 'P', key, value);
    if (bytes.empty())
        return true;
    if (!path.parent_path().empty())
        files::createDirectory(path.parent_path());
    const auto fault = files::scriptedWriteFault(path);
    if (fault == files::WriteFault::ReadOnly) {
        errno = EACCES;
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    bool ok;
    switch (fault) {
    case files::WriteFault::Full:
        errno = ENOSPC;
        ok = false;
        break;
    case files::WriteFault::HalfWay:
        files::writeAll(fd, bytes.data(), bytes.size() / 2);
        errno = EIO;
        ok = false;
        break;
    default:
        ok = files::writeAll(fd, bytes.data(), bytes.size());
        break;
    }
    if (!ok) {
        // Nothing half-written stays behind for the next append to follow.
        const int error = errno;
        if (::ftruncate(fd, st.st_size) != 0)
            VLOG_ERROR("%s: a cut record could not be taken back", path.filename().c_str());
        ::close(fd);
        errno = error;
        return false;
    }
    ::close(fd);
    flusher().dirty(path);
    return true;
}

bool Locked::rewrite(const Records& records) const
{
    std::vector<uint8_t> bytes;
    for (const auto& [key, value] : records)
        encode(bytes, 'P', key, value);
    return files::writeAtomic(path, std::span<const uint8_t>(bytes));
}

std::optional<std::vector<uint8_t>> readLocked(const std::filesystem::path& path)
{
    return withLock(path, [](const Locked& file) { return file.read(); });
}

bool change(const std::filesystem::path& path, const Records& puts, const std::vector<std::string>& removals)
{
    return withLock(path, [&](const Locked& file) { return file.append(puts, removals); });
}

bool put(const std::filesystem::path& path, const std::string& key, std::span<const uint8_t> bytes)
{
    return change(path, {{key, {bytes.begin(), bytes.end()}}}, {});
}

bool remove(const std::filesystem::path& path, const std::string& key) { return change(path, {}, {key}); }

bool rewrite(const std::filesystem::path& path, const Records& records)
{
    return withLock(path, [&](const Locked& file) { return file.rewrite(records); });
}

void removeLeftovers(const std::filesystem::path& path)
{
    // Every rewrite of the file holds its lock: none is under way meanwhile.
    withLock(path, [&](const Locked&) { files::removeAtomicLeftovers(path); });
}

void flush() { flusher().waitFlushed(); }

void whenSynced(std::vector<std::filesystem::path> paths, std::function<void(bool)> done)
{
    flusher().whenSynced(std::move(paths), std::move(done));
}

void setSyncHookForTesting(std::function<bool(const std::filesystem::path&)> hook)
{
    flusher().setHook(std::move(hook));
}

} // namespace platform::records
