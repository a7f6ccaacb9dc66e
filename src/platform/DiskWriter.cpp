#include "platform/DiskWriter.h"

#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace platform {

DiskWriter& DiskWriter::shared()
{
    // Never destroyed: a static's destructor at exit (the settings') may
    // still hand it a last copy and wait for it, whatever the order statics
    // go in. Its thread then sleeps on its condition until the process ends.
    static DiskWriter* const writer = [] {
        // A program that ends by exit() without flushing still leaves every
        // copy handed over on disk.
        std::atexit([] { shared().flush(); });
        return new DiskWriter;
    }();
    return *writer;
}

DiskWriter::DiskWriter() : m_ownerPid(::getpid()) {}

void DiskWriter::write(const std::filesystem::path& path, std::vector<uint8_t> bytes, unsigned mode, Done done)
{
    hand(Copy{path, std::move(bytes), mode, std::move(done), {}});
}

void DiskWriter::writeMade(const std::filesystem::path& path, Make make, unsigned mode, Done done)
{
    hand(Copy{path, std::vector<uint8_t>(), mode, std::move(done), std::move(make)});
}

void DiskWriter::remove(const std::filesystem::path& path, Done done)
{
    hand(Copy{path, std::nullopt, 0, std::move(done), {}});
}

void DiskWriter::hand(Copy copy)
{
    {
        std::lock_guard lock(m_lock);
        if (::getpid() != m_ownerPid && m_forkedPid != ::getpid()) {
            // A forked child: what the parent had on its way is the parent's
            // to write. No thread is started here (a child of a threaded
            // process may not); its flush() writes on the caller's thread.
            m_waiting.clear();
            m_writing.reset();
            m_forkedPid = ::getpid();
        }
        if (!m_started && ::getpid() == m_ownerPid) {
            std::thread([this] {
                std::unique_lock lock(m_lock);
                for (;;) {
                    m_changed.wait(lock, [this] { return !m_waiting.empty(); });
                    writeNext(lock);
                }
            }).detach();
            m_started = true;
        }
        // The newer copy goes to the end of the line, so that what was handed
        // over after the older one (another file) is never written after it.
        std::erase_if(m_waiting, [&](const Copy& waiting) { return waiting.path == copy.path; });
        m_waiting.push_back(std::move(copy));
    }
    m_changed.notify_all();
}

void DiskWriter::writeNext(std::unique_lock<std::mutex>& lock)
{
    m_writing = std::move(m_waiting.front());
    m_waiting.pop_front();
    const Copy& copy = *m_writing;
    lock.unlock();
    bool written = false;
    int error = 0;
    bool nothingMade = false;
    if (copy.make) {
        std::vector<uint8_t> made;
        try {
            made = copy.make();
        } catch (...) {
            // Nothing made: a failed write, and the thread goes on. Whatever
            // was thrown: anything escaping this detached thread ends the
            // process.
        }
        nothingMade = made.empty();
        lock.lock();
        m_writing->bytes = std::move(made);
        m_writing->make = nullptr;
        m_writing->madeNothing = nothingMade;
        lock.unlock();
        // A read waiting for these bytes has them now.
        m_changed.notify_all();
    }
    if (nothingMade) {
        error = ENODATA;
    } else if (copy.bytes) {
        written = files::writeAtomic(copy.path, std::span<const uint8_t>(*copy.bytes), copy.mode);
        error = written ? 0 : errno;
    } else {
        // Not files::remove, which would hand this very removal over again.
        std::error_code ec;
        std::filesystem::remove(copy.path, ec);
        written = !ec;
        error = ec.value();
    }
    lock.lock();
    bool logIt = false;
    if (written) {
        m_failed.erase(copy.path);
        m_logged.erase(copy.path);
    } else {
        m_failed.insert(copy.path);
        // A home that cannot be written said so once for every file.
        logIt = !copy.done && !AppHome::readOnly() && m_logged.insert(copy.path).second;
    }
    lock.unlock();
    if (logIt)
        VLOG_ERROR("%s could not be written (%s); it is written again with its next change",
                   AppHome::shown(copy.path).c_str(), std::strerror(error));
    if (copy.done)
        copy.done(written);
    lock.lock();
    m_writing.reset();
    m_changed.notify_all();
}

bool DiskWriter::busyWith(const std::filesystem::path& path) const
{
    if (path.empty())
        return m_writing || !m_waiting.empty();
    if (m_writing && m_writing->path == path)
        return true;
    return std::any_of(m_waiting.begin(), m_waiting.end(), [&](const Copy& copy) { return copy.path == path; });
}

bool DiskWriter::flush(const std::filesystem::path& path)
{
    std::unique_lock lock(m_lock);
    if (::getpid() != m_ownerPid) {
        // A forked child has no writer thread: its copies are written here.
        while (!m_waiting.empty() && m_forkedPid == ::getpid())
            writeNext(lock);
    } else {
        if (busyWith(path))
            beginWait();
        m_changed.wait(lock, [&] { return !busyWith(path); });
    }
    return path.empty() ? m_failed.empty() : !m_failed.contains(path);
}

void DiskWriter::beginWait()
{
    const bool counted = isMainThread();
    if (counted)
        ++m_mainThreadWaits;
    if (m_waitHook)
        m_waitHook(counted);
}

uint64_t DiskWriter::waitsOnMainThread() const
{
    std::lock_guard lock(m_lock);
    return m_mainThreadWaits;
}

void DiskWriter::setWaitHookForTesting(WaitHook hook)
{
    std::lock_guard lock(m_lock);
    m_waitHook = std::move(hook);
}

const DiskWriter::Copy* DiskWriter::newest(const std::filesystem::path& path) const
{
    // A waiting copy is newer than the one being written.
    for (auto it = m_waiting.rbegin(); it != m_waiting.rend(); ++it)
        if (it->path == path)
            return &*it;
    // A copy that made nothing is never written: the disk keeps what it had.
    if (m_writing && m_writing->path == path && !m_writing->madeNothing)
        return &*m_writing;
    return nullptr;
}

std::optional<std::optional<std::vector<uint8_t>>> DiskWriter::pending(const std::filesystem::path& path)
{
    std::unique_lock lock(m_lock);
    const auto unmade = [&] {
        const Copy* copy = newest(path);
        return copy && copy->make;
    };
    if (unmade()) {
        if (::getpid() != m_ownerPid) {
            // A forked child makes its own copies, as its flush writes them;
            // the parent's are the parent's to make, and the disk is read.
            while (unmade() && !m_waiting.empty() && m_forkedPid == ::getpid())
                writeNext(lock);
            if (unmade())
                return std::nullopt;
        } else {
            beginWait();
            m_changed.wait(lock, [&] { return !unmade(); });
        }
    }
    if (const Copy* copy = newest(path))
        return copy->bytes;
    return std::nullopt;
}

std::optional<bool> DiskWriter::onItsWay(const std::filesystem::path& path)
{
    {
        std::lock_guard lock(m_lock);
        if (::getpid() == m_ownerPid) {
            if (const Copy* copy = newest(path))
                return copy->bytes.has_value();
            return std::nullopt;
        }
    }
    // A forked child answers as its reads do, which make its own copies
    // and leave the parent's to the disk.
    if (auto handed = pending(path))
        return handed->has_value();
    return std::nullopt;
}

} // namespace platform
