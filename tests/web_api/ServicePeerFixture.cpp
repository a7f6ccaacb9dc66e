/*
 * Points the process-wide hosts and web clients at the fixture's own peer before a case and logs a
 * user in; afterwards it clears hosts, override and user. That state sits in statics and
 * singletons, so it outlives the fixture object unless reset.
 */
#include "ServicePeerFixture.h"

#include "web_api/ServerURL.h"
#include "web_api/VMTaskWebClientManager.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/UserDefaults.h"

void ServicePeerTest::SetUp()
{
    m_peer.serve(peers::serviceRoutes(m_world));
    ServerURL::setApiHost(m_peer.url("/"));
    ServerURL::setExternalHost("127.0.0.1:" + std::to_string(m_peer.port()));
    VMWebClientManager::defaultWebClient().setListServiceHost(m_peer.url("/"));
    VMTaskWebClientManager::setHosts(m_peer.url("/"), m_peer.url("/"));
    VMUitily::defaultUitily().setNetWorkStatusOverride(1);
    m_user = logIn();
}

void ServicePeerTest::TearDown()
{
    // Replies still on their way must not reach the next case.
    web_test::pump([] { return false; }, std::chrono::milliseconds(20));
    ServerURL::setApiHost("");
    ServerURL::setExternalHost("");
    VMTaskWebClientManager::setHosts("", "");
    VMTaskWebClientManager::defaultWebClient().reset();
    VMUitily::defaultUitily().setNetWorkStatusOverride(std::nullopt);
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    // SetUp doesn't write this key; removing it keeps a case's value from carrying over.
    platform::UserDefaults::standard().removeObjectForKey("logintype");
}

// A further call replaces the manager's user but leaves m_user on the earlier one.
std::shared_ptr<VMCurrentUserItem> ServicePeerTest::logIn()
{
    auto user = std::make_shared<VMCurrentUserItem>();
    user->ID = peers::ServiceWorld::kAccountId;
    user->setName("Sandbox user");
    // The token is looked up by ID, so the ID must be set first.
    user->zorpToken = m_world->tokenOf(user->ID);
    user->setFocusIDArray(std::vector<int64_t>{});
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
    return user;
}

std::vector<peers::HttpPeerRequest> ServicePeerTest::requestsTo(const std::string& path) const
{
    std::vector<peers::HttpPeerRequest> found;
    // Exact match on path alone, whatever the HTTP method; no match gives an empty vector.
    for (auto& request : m_peer.requests())
        if (request.path == path)
            found.push_back(request);
    return found;
}
