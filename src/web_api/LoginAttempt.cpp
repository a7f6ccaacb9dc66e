/*
 * Keeps the starting session and user id; an attempt begun by nobody (0) is abandoned if user 7 is
 * logged in before its answer.
 */
#include "web_api/LoginAttempt.h"

#include "model/ModelContext.h"

namespace {
int64_t loggedInNow() { return model::loggedInUserId().value_or(0); }
} // namespace

LoginAttempt LoginAttempt::now()
{
    LoginAttempt attempt;
    attempt.m_session = platform::UserSession::ofThisWork();
    attempt.m_userId = loggedInNow();
    return attempt;
}

bool LoginAttempt::abandoned() const
{
    return platform::UserSession::endedSince(m_session) || loggedInNow() != m_userId;
}
