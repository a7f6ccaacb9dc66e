// Whose a piece of work is: the user's session of the work running when it
// began, and the user logged in then (0: nobody). It is gone once that
// session has ended (a log-out) or someone else is logged in (a login
// elsewhere changes the user without ending a session): a login given up
// meanwhile, a request, a kernel query or a delayed call of a user who has
// left. Then none of its later steps goes on, nothing of its answer is kept,
// and the screen that started it hears nothing more.
//
// A value, copied into the steps it guards. Made where the work begins;
// asked on any thread (it reads the logged-in user's id).
//
// Not for the answers of a logged-in user's own requests: the transports
// drop those when the session ends.
#pragma once

#include "platform/UserSession.h"

#include <cstdint>
#include <utility>

class Asker {
public:
    // The asker of the work that begins now, with whoever is logged in now.
    static Asker now();

    // A session ended or another user was logged in since it began.
    bool gone() const;

    // fn, made to do nothing once this asker is gone; any signature, nothing answered.
    template <class Fn>
    auto bind(Fn fn) const
    {
        return [asker = *this, fn = std::move(fn)](auto&&... args) mutable {
            if (!asker.gone())
                fn(std::forward<decltype(args)>(args)...);
        };
    }

private:
    platform::UserSession::Generation m_session = 0;
    int64_t m_userId = 0;
};
