#include "platform/PacedDrain.h"

namespace platform {

PacedDrain::PacedDrain(std::chrono::milliseconds interval, std::function<bool()> drain)
    : m_interval(interval), m_drain(std::move(drain))
{
}

PacedDrain::~PacedDrain() { stop(); }

void PacedDrain::filled()
{
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_fills;
    if (m_stopped || m_timer != 0)
        return;
    // Session-free: the owner's buffer serves whoever it serves, and stop(),
    // which the destructor calls on the thread ticks run on, cancels it.
    m_timer = MainLoop::main().addTimer(m_interval, sessionFree([this] { tick(); }), true, this);
}

void PacedDrain::stop()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopped = true;
    if (m_timer != 0)
        MainLoop::main().cancel(m_timer);
    m_timer = 0;
}

bool PacedDrain::isRunning() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_timer != 0;
}

void PacedDrain::tick()
{
    uint64_t fills;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        fills = m_fills;
    }
    if (m_drain())
        return;
    // A fill that came while the drain looked keeps the timer: its item may
    // have gone in after the drain found the buffer empty.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_fills != fills || m_timer == 0)
        return;
    MainLoop::main().cancel(m_timer);
    m_timer = 0;
}

} // namespace platform
