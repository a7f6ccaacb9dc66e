// One process-wide weak reference to a receiver owned elsewhere (a screen,
// the app shell, a service's link): it never keeps the receiver alive, and a
// receiver gone answers null. Set and read from any thread.
#pragma once

#include <memory>
#include <mutex>

namespace platform {

template <class T>
class WeakSlot {
public:
    std::shared_ptr<T> get() const
    {
        std::lock_guard lock(m_lock);
        return m_target.lock();
    }

    void set(std::weak_ptr<T> target)
    {
        std::lock_guard lock(m_lock);
        m_target = std::move(target);
    }

private:
    mutable std::mutex m_lock;
    std::weak_ptr<T> m_target;
};

} // namespace platform
