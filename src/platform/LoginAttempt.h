// A login attempt is a session of its own (UserSession). Beginning one ends
// the running session (the last user's, the login gate's or an earlier
// attempt's), and the attempt's steps run as the new session's work: what it
// asks (a request, a delayed call, a step bound through a scope) is dropped
// by the transports once the attempt has ended, by a later attempt, a back
// out of its form (abandon) or a log-out. So the answer of an ended attempt
// reaches no login code at all: it logs nobody in and keeps nothing. Once
// the attempt has logged somebody in (loggedIn, where a user's session
// begins), its session is that user's and abandon ends nothing.
//
// A value, kept by whoever may give the attempt up (its form) or carries its
// steps past the transports (an outside library's answers). Main thread only.
//
// Not for who is logged in, and not a check to write beside the transports:
// their rule already holds every step the attempt hands them.
#pragma once

#include "platform/UserSession.h"

#include <utility>

namespace platform {

class LoginAttempt {
public:
    // None: it runs nothing and abandon() ends nothing.
    LoginAttempt() = default;

    // Begins an attempt and runs fn as its first work (what fn sends belongs
    // to the attempt). Called from a step of the attempt still undecided
    // (its code exchange leading on to the server login), it goes on with
    // that attempt instead.
    template <class Fn>
    static LoginAttempt begin(Fn&& fn)
    {
        LoginAttempt attempt = beginOrContinue();
        UserSession::WorkOf work(attempt.m_session);
        std::forward<Fn>(fn)();
        return attempt;
    }
    static LoginAttempt begin()
    {
        return begin([] {});
    }

    // Runs fn(args...) as the attempt's work while its session runs, and
    // answers whether it ran: for what arrives past the transports (an
    // outside library's answer, the account kernel's events).
    template <class Fn, class... Args>
    bool run(Fn&& fn, Args&&... args) const
    {
        return m_session != 0 && UserSession::runAsWorkOf(m_session, fn, std::forward<Args>(args)...);
    }

    // Its form is gone: the attempt ends unless it has logged somebody in
    // or has ended already.
    void abandon() const;

    // The attempt whose work runs now has logged its user in: from here on
    // its session is that user's.
    static void loggedIn();

private:
    explicit LoginAttempt(UserSession::Generation session) : m_session(session) {}
    static LoginAttempt beginOrContinue();

    UserSession::Generation m_session = 0;
    // The attempt that has logged nobody in yet (0: none).
    static inline UserSession::Generation s_undecided = 0;
};

} // namespace platform
