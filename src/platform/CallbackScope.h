// The rule: a callback lives as long as the owner that bound it through its
// scope (a screen, a service, a queue), never longer, and never by keeping
// that owner alive. A session ends at a log-out or when a login attempt
// begins, and every callable bound in it ends with it, unless its scope was
// made to outlive sessions (public data, the app's own start-up).
//
// What an owner's callbacks may outlive, written once. An owner (a screen, a
// service, a queue) holds one scope as its last member, so it goes first, and
// hands out callables made by bind(): each runs its function only while the
// scope lives and, unless the scope was made to outlive sessions, only while
// the session it was bound in (UserSession::ofThisWork() at bind time) still
// runs. While the function runs, the work of its thread is that session's
// (UserSession::WorkOf), so what it hands on (a post, a request, a delayed
// call) is dropped in turn once the session ends.
//
// Threads: any thread may bind, run a bound callable or invalidate. A bound
// call that has begun when invalidate() (or the destructor) is called on
// another thread finishes first: invalidate() returns only once no bound call
// of the scope runs on another thread, and none begins after it. So an owner
// destroyed on the main thread while a worker is inside one of its bound calls
// waits for that call, and its other members, destroyed after the scope, are
// still whole while the call runs. A bound call may destroy its own owner on
// its own thread (it is not waited for; it must touch nothing of the owner
// after that). What a bound call must not do is wait for the thread that
// destroys its owner, nor for a lock that thread holds while it does: that
// waits forever. An owner whose destructor body tears down what its bound
// calls use calls invalidate() first.
//
// Not for cancelling one pending call while the owner lives (a retry replaced
// by the next, a debounce): the main loop's delayed calls keyed by target and
// name do that. invalidate() drops every callable bound so far; what is bound
// after it runs again.
#pragma once

#include "platform/BoundCall.h"
#include "platform/UserSession.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace platform {

class CallbackScope {
public:
    struct OutlivesSessions {};
    // For an owner that serves every user in turn (the app's start-up, public
    // data, the log-out's own work): its callables ignore the sessions.
    static constexpr OutlivesSessions outlivesSessions{};

    CallbackScope();
    explicit CallbackScope(OutlivesSessions);
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

    // A callable taking what fn takes that runs fn while the scope lives and
    // its session runs, and else does nothing. What fn answers is dropped: a
    // call that may not run has nothing to answer.
    template <class Fn>
    auto bind(Fn fn) const
    {
        auto bound = std::make_shared<Bound<std::decay_t<Fn>>>(state(), m_sessionsEnd, std::move(fn));
        return BoundCallable([bound](auto&&... args) {
            // A local hold: the callable itself may go while fn runs (fn
            // destroys the owner that keeps it).
            auto self = bound;
            self->run(std::forward<decltype(args)>(args)...);
        });
    }

    // Drops every callable bound so far, waiting for those running on other
    // threads (see above).
    void invalidate();

    // Whether callables bound in a session die with it.
    bool endsWithSessions() const { return m_sessionsEnd; }

private:
    // One generation of bound callables: live until invalidated.
    struct State {
        std::atomic<bool> live{true};
        std::atomic<int> running{0};
        // A bound call of this state runs on the calling thread (nesting).
        static int runningHere(const State* state);
        struct Running {
            explicit Running(State* state);
            ~Running();
            State* state;
        };
        // Marks it dead and waits until no bound call of it runs elsewhere.
        void kill();
    };

    template <class Fn>
    struct Bound {
        Bound(std::shared_ptr<State> s, bool sessionsEnd, Fn f)
            : state(std::move(s))
            , session(sessionsEnd ? UserSession::ofThisWork() : 0)
            , fn(std::move(f))
        {
        }
        template <class... Args>
        void run(Args&&... args)
        {
            State::Running running(state.get());
            if (state->live.load())
                UserSession::runAsWorkOf(session, fn, std::forward<Args>(args)...);
        }

        std::shared_ptr<State> state;
        UserSession::Generation session; // 0: the scope outlives sessions
        Fn fn;
    };

    std::shared_ptr<State> state() const;

    const bool m_sessionsEnd;
    mutable std::mutex m_lock; // guards m_state against a bind beside invalidate
    std::shared_ptr<State> m_state;
};

} // namespace platform
