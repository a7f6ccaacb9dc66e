// A hook the tests set to stand in for a slow or refusing device, called
// from inside the app's own file work on whichever thread does it. Set and
// cleared from any thread; a call while none is set costs one atomic load,
// so the hook may sit on every read. A call runs the hook it found set: one
// cleared meanwhile may still finish the call it is in. Each one lives in an
// object never destroyed, as the threads that call it (the DiskWriter's, a
// store's writer) may still run while statics are destroyed at exit.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

template <typename... Args>
class TestHook {
public:
    // An empty hook ends it.
    void set(std::function<void(Args...)> hook)
    {
        std::lock_guard lock(m_lock);
        m_hook = hook ? std::make_shared<const std::function<void(Args...)>>(std::move(hook)) : nullptr;
        m_set.store(m_hook != nullptr, std::memory_order_release);
    }
    void operator()(Args... args) const
    {
        if (!m_set.load(std::memory_order_acquire))
            return;
        std::shared_ptr<const std::function<void(Args...)>> hook;
        {
            std::lock_guard lock(m_lock);
            hook = m_hook;
        }
        if (hook)
            (*hook)(args...);
    }

private:
    std::atomic<bool> m_set{false};
    mutable std::mutex m_lock;
    std::shared_ptr<const std::function<void(Args...)>> m_hook;
};

} // namespace platform
