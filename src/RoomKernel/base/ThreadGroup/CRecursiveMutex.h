// The kernel's lock: recursive, so a thread that already holds it may take it
// again (callbacks re-enter the socket and select code on the same thread).
// Any thread; CAutoLock holds it for a scope.
#pragma once

#include <mutex>

class CRecursiveMutex {
public:
    void lock() { m_oMutex.lock(); }
    void unlock() { m_oMutex.unlock(); }
    bool try_lock() { return m_oMutex.try_lock(); }

    void Lock() { lock(); }
    void Unlock() { unlock(); }

private:
    std::recursive_mutex m_oMutex;
};

using CAutoLock = std::lock_guard<CRecursiveMutex>;
