/*
 * Compares session numbers with the shared s_undecided, where 0 means none, to continue, end or
 * settle an attempt.
 */
#include "platform/LoginAttempt.h"

namespace platform {

LoginAttempt LoginAttempt::beginOrContinue()
{
    if (s_undecided != 0 && UserSession::ofThisStep() == s_undecided && !UserSession::endedSince(s_undecided))
        return LoginAttempt(s_undecided);
    UserSession::end();
    s_undecided = UserSession::current();
    return LoginAttempt(s_undecided);
}

void LoginAttempt::abandon() const
{
    if (m_session == 0 || s_undecided != m_session || UserSession::endedSince(m_session))
        return;
    // Cleared before the session ends, so the attempt no longer counts as undecided during end().
    s_undecided = 0;
    UserSession::end();
}

void LoginAttempt::loggedIn()
{
    if (s_undecided != 0 && UserSession::ofThisWork() == s_undecided)
        s_undecided = 0;
}

} // namespace platform
