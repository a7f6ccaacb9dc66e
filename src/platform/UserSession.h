// The user's session as the client's asynchronous work sees it: a number that
// moves on each time a session ends (a log-out of either kind). Work started
// in a session (a request's answer, a retry, a delayed call) notes the number
// when it starts and is dropped at delivery once the number has moved on, so
// nothing the last user asked for reaches a screen, a model item or the store
// of the next one. Any thread may read the number; the log-out ends it on the
// main thread.
//
// Not for who is logged in: a callback that must know whose answer it holds
// compares with the user it asked for.
#pragma once

#include "platform/BoundCall.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace platform {

class UserSession {
public:
    using Generation = uint64_t;

    UserSession() = delete;

    // The session running now.
    static Generation current() { return s_current.load(std::memory_order_acquire); }
    // The session the work running on this thread belongs to: inside a step
    // made by bound(), the session the step was made in, even if it has
    // ended since the step began; elsewhere, the running one. What a step
    // hands on (a post to the main thread, a queued step, a request) notes
    // this, so a log-out between the step's check and its handing on does
    // not make the hand-on the next session's.
    static Generation ofThisWork() { return s_thisWork ? s_thisWork : current(); }
    // The session of the step running on this thread (made by bound(), or
    // under WorkOf); 0 outside one, as in a tap's handler.
    static Generation ofThisStep() { return s_thisWork; }
    // Whether a session other than `started` runs now.
    static bool endedSince(Generation started) { return started != current(); }
    // Ends the running session: what it started is dropped from now on.
    static void end() { s_current.fetch_add(1, std::memory_order_acq_rel); }
    // The check every road makes before work a session started runs (a bound
    // callable, an answer, a delayed call): fn(args...) runs as `session`'s
    // work unless that session has ended, and the answer says whether it was
    // let run. Session 0 is nobody's: fn runs, as the work around it. An
    // empty fn is let run and does nothing.
    template <class Fn, class... Args>
    static bool runAsWorkOf(Generation session, Fn& fn, Args&&... args);
    // fn, made to do nothing once the session it was made in (ofThisWork())
    // has ended: for a delayed call, a retry or an answer that belongs to the
    // session and owns nothing. It takes what fn takes. It holds just the
    // session's number, so binding costs what holding fn does and a call one
    // load more than fn's; like any std::function, it must outlive its own
    // call.
    template <class Fn>
    static auto bound(Fn fn)
    {
        return BoundCallable([session = ofThisWork(), fn = std::move(fn)](auto&&... args) mutable {
            runAsWorkOf(session, fn, std::forward<decltype(args)>(args)...);
        });
    }

    // While it lives, the work this thread runs is `session`'s, as a step
    // made by bound() is: what it hands on belongs to that session even if
    // the session ends meanwhile. For work that arrives on a thread of its
    // own and is known to be a session's once checked (a room's record on
    // the network thread).
    class WorkOf {
    public:
        explicit WorkOf(Generation session) : m_outer(s_thisWork) { s_thisWork = session; }
        ~WorkOf() { s_thisWork = m_outer; }
        WorkOf(const WorkOf&) = delete;
        WorkOf& operator=(const WorkOf&) = delete;

    private:
        Generation m_outer;
    };

private:
    template <class F>
    static bool isEmpty(const F&) { return false; }
    template <class Sig>
    static bool isEmpty(const std::function<Sig>& f) { return !f; }
    template <class R, class... A>
    static bool isEmpty(R (*f)(A...)) { return !f; }

    static inline std::atomic<Generation> s_current{1};
    // The session of the bound step running on this thread (0: none).
    static inline thread_local Generation s_thisWork = 0;
};

template <class Fn, class... Args>
bool UserSession::runAsWorkOf(Generation session, Fn& fn, Args&&... args)
{
    if (session && endedSince(session))
        return false;
    if (isEmpty(fn))
        return true;
    if (!session) {
        (void)std::invoke(fn, std::forward<Args>(args)...);
        return true;
    }
    WorkOf work(session);
    (void)std::invoke(fn, std::forward<Args>(args)...);
    return true;
}

} // namespace platform
