/*
 * Notes the session and the user id (0 for nobody) and later compares both, so a login from nobody
 * also counts as gone.
 */
#include "web_api/Asker.h"

#include "model/ModelContext.h"

namespace {
int64_t loggedInNow() { return model::loggedInUserId().value_or(0); }
} // namespace

Asker Asker::now()
{
    Asker asker;
    asker.m_session = platform::UserSession::ofThisWork();
    asker.m_userId = loggedInNow();
    return asker;
}

bool Asker::gone() const
{
    return platform::UserSession::endedSince(m_session) || loggedInNow() != m_userId;
}
