// What an asynchronous API (a delayed call, a timer, a request's answer, a
// kernel's sink) takes as its callback: a callable already bound, so a call
// site cannot hand it one that outlives its owner or the session it was made
// in. Three makers only, each saying at the call site what the work lives by:
//   - a scope's bind(): its owner's life and, unless the scope outlives
//     sessions, the session it was bound in (CallbackScope.h);
//   - UserSession::bound(): the session alone, for work that owns nothing
//     (it captures values, not an owner);
//   - sessionFree(): neither, for public data and the app's own work that
//     serve every user in turn; what it captures must live as long as the
//     work can run.
// A plain lambda or std::function does not convert: that is the point.
//
// Threads: as std::function; the checks belong to the makers, so a copy may
// be called on any thread the maker allows.
// Not for results: what the function answers is dropped.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace platform {

template <class Fn>
class BoundCallable;

class CallbackScope;
class UserSession;

// fn, named as work that outlives owners and sessions.
template <class Fn>
BoundCallable<std::decay_t<Fn>> sessionFree(Fn fn);

// A callable made by one of the three makers; it converts to a BoundCall.
template <class Fn>
class BoundCallable {
public:
    template <class... Args>
    void operator()(Args&&... args)
    {
        (void)std::invoke(m_fn, std::forward<Args>(args)...);
    }
    template <class... Args>
    void operator()(Args&&... args) const
    {
        (void)std::invoke(m_fn, std::forward<Args>(args)...);
    }

private:
    explicit BoundCallable(Fn fn) : m_fn(std::move(fn)) {}

    friend class CallbackScope;
    friend class UserSession;
    template <class F>
    friend BoundCallable<std::decay_t<F>> sessionFree(F fn);

    Fn m_fn;
};

template <class Sig>
class BoundCall;

// The type-erased form the APIs take. Empty by default, for an API whose
// callback may be left out; calling an empty one does nothing.
template <class... A>
class BoundCall<void(A...)> {
public:
    BoundCall() = default;
    template <class Fn>
    BoundCall(BoundCallable<Fn> fn) : m_fn(std::move(fn)) // NOLINT: converts by design
    {
    }

    explicit operator bool() const { return static_cast<bool>(m_fn); }
    void operator()(A... args) const
    {
        if (m_fn)
            m_fn(std::forward<A>(args)...);
    }

private:
    std::function<void(A...)> m_fn;
};

template <class Fn>
BoundCallable<std::decay_t<Fn>> sessionFree(Fn fn)
{
    return BoundCallable<std::decay_t<Fn>>(std::move(fn));
}

} // namespace platform
