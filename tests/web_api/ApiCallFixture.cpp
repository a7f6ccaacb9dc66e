/*
 * Records what a call's block was given in plain fields a test can poll, and points the client at
 * a local peer during each test. The blocks write through the answer's address, so an ApiAnswer
 * must stay in place until its block has run. SetUp fills process-wide host settings and logs a
 * user in; TearDown logs the user out and empties the ServerURL hosts.
 */
#include "ApiCallFixture.h"

#include "platform/MainLoop.h"

namespace web_test {

XXSuccessCallback ApiAnswer::success()
{
    return platform::sessionFree([this](bool success, const nlohmann::json& value) {
        called = true;
        ok = success;
        data = value;
        // Refusals reach this block as a JSON string, so tests can read the text here; other
        // values leave it empty.
        message = value.is_string() ? value.get<std::string>() : std::string();
        onMainThread = platform::isMainThread();
    });
}

XXHomeListCallback ApiAnswer::homeList()
{
    return platform::sessionFree(
        [this](bool success, std::vector<std::shared_ptr<XXHomeObj>> list, const std::string& text) {
            called = true;
            ok = success;
            homes = std::move(list);
            message = text;
            onMainThread = platform::isMainThread();
        });
}

XXUserListCallback ApiAnswer::userList()
{
    return platform::sessionFree(
        [this](bool success, std::vector<std::shared_ptr<VMUserItem>> list, const std::string& text) {
            called = true;
            ok = success;
            users = std::move(list);
            message = text;
            onMainThread = platform::isMainThread();
        });
}

XXCodeCallback ApiAnswer::codeBlock()
{
    return platform::sessionFree([this](int64_t value, const std::string& text) {
        called = true;
        code = value;
        message = text;
        onMainThread = platform::isMainThread();
    });
}

void ApiCallTest::SetUp()
{
    const std::string base = m_peer.url("/");
    ServerURL::setApiHost(base);
    ServerURL::setAppHost(base);
    // This setting takes host and port without a scheme, unlike the full URL above.
    ServerURL::setExternalHost("127.0.0.1:" + std::to_string(m_peer.port()));
    VMWebClientManager::defaultWebClient().setListServiceHost(base);
    m_user = std::make_shared<VMCurrentUserItem>();
    m_user->ID = kUserId;
    m_user->zorpToken = kToken;
    VMWebClientManager::defaultWebClient().setCurrentUserItem(m_user);
}

void ApiCallTest::TearDown()
{
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    ServerURL::setApiHost("");
    ServerURL::setAppHost("");
    ServerURL::setExternalHost("");
}

peers::HttpPeerRequest ApiCallTest::lastRequest() const
{
    auto all = m_peer.requests();
    // Calling back() on an empty vector is undefined, so no request gives a blank one.
    return all.empty() ? peers::HttpPeerRequest{} : all.back();
}

} // namespace web_test
