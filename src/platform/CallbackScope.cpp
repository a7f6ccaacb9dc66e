#include "platform/CallbackScope.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {
// The states whose bound calls run on this thread, innermost last.
thread_local std::vector<const void*> t_running;
} // namespace

int CallbackScope::State::runningHere(const State* state)
{
    return static_cast<int>(std::count(t_running.begin(), t_running.end(), state));
}

CallbackScope::State::Running::Running(State* s) : state(s)
{
    // Counted before live is read, and kill() stores live before it reads the
    // count: either this call sees the scope dead or kill() waits for it.
    state->running.fetch_add(1);
    t_running.push_back(state);
}

CallbackScope::State::Running::~Running()
{
    t_running.pop_back();
    state->running.fetch_sub(1);
    if (!state->live.load())
        state->running.notify_all();
}

void CallbackScope::State::kill()
{
    live.store(false);
    // Calls of this state on this thread are the caller's own (a bound call
    // destroying its owner): they cannot be waited for.
    const int mine = runningHere(this);
    for (int now = running.load(); now > mine; now = running.load())
        running.wait(now);
}

CallbackScope::CallbackScope() : m_sessionsEnd(true), m_state(std::make_shared<State>()) {}

CallbackScope::CallbackScope(OutlivesSessions) : m_sessionsEnd(false), m_state(std::make_shared<State>()) {}

CallbackScope::~CallbackScope()
{
    std::shared_ptr<State> last;
    {
        std::lock_guard lk(m_lock);
        last = std::move(m_state);
    }
    last->kill();
}

void CallbackScope::invalidate()
{
    std::shared_ptr<State> old;
    {
        std::lock_guard lk(m_lock);
        old = std::exchange(m_state, std::make_shared<State>());
    }
    old->kill();
}

std::shared_ptr<CallbackScope::State> CallbackScope::state() const
{
    std::lock_guard lk(m_lock);
    return m_state;
}

} // namespace platform
