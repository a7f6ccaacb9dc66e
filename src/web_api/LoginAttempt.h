// A login from the user's tap to the server's answer, which may take long (the
// outside application, the vendor's token service, then the service's own
// login). It is abandoned once the session it began in ends (a log-out) or
// someone else is logged in meanwhile (the user gave up and logged in by
// phone): then none of its later steps goes on, nothing of its answer is
// kept, and the screen that started it hears nothing more.
//
// Main thread, where logins start and their answers land.
//
// Not for the answers of a logged-in user's own requests: the transports drop
// those when the session ends.
#pragma once

#include "platform/UserSession.h"

#include <cstdint>

class LoginAttempt {
public:
    // The attempt that begins now, with whoever is logged in now (0: nobody).
    static LoginAttempt now();

    // A session ended or another user was logged in since the attempt began.
    bool abandoned() const;

private:
    platform::UserSession::Generation m_session = 0;
    int64_t m_userId = 0;
};
