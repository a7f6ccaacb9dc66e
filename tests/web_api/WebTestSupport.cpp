/*
 * Gives the web API tests one temporary app home, access to the shared client and settings store,
 * and a receiver that keeps what it hears. Each notification becomes one Heard entry; a finished
 * request is also taken off the core's list on the way. A test pumps the main loop until count()
 * reaches the number it expects, then reads a copy through heard(). finishedRequest builds such a
 * notification without any network.
 */
#include "WebTestSupport.h"

#include "peers/ServiceRoutes.h"

#include "foundation/VMWebClientManager.h"
#include "platform/AppHome.h"
#include "support/TempAppHome.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <unistd.h>

namespace web_test {

std::string md5Hex(const std::string& text) { return peers::md5Hex(text); }

namespace {

// Installed by a namespace-scope initialiser, not inside a test. The order against other files'
// statics is not fixed, so none of those may rely on this home.
const test_support::TempAppHome& gHome = test_support::TempAppHome::install("velmora-web");

} // namespace

std::filesystem::path home() { return gHome.path(); }

VMWebClientManager& core() { return VMWebClientManager::defaultWebClient(); }
platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

bool pump(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    return platform::MainLoop::main().runUntil(pred, timeout);
}

void RecordingReceiver::receiveData(const platform::Notification& notif)
{
    Heard heard;
    heard.name = notif.name;
    // The pointer form of any_cast gives null on another type instead of throwing; body and status
    // then keep their defaults.
    if (const auto* request = std::any_cast<std::shared_ptr<VMFormRequest>>(&notif.object)) {
        heard.body.assign((*request)->responseData.begin(), (*request)->responseData.end());
        heard.status = (*request)->responseStatusCode;
        // Comes before the list size is read, so inFlightAtCall leaves this request out.
        VMWebClientManager::defaultWebClient().removeRequest(*request);
    }
    heard.inFlightAtCall = VMWebClientManager::defaultWebClient().requestList().size();
    std::lock_guard lock(m_lock);
    m_heard.push_back(std::move(heard));
}

void RecordingReceiver::receiveErro(const platform::Notification& notif)
{
    Heard heard;
    heard.name = notif.name;
    heard.failed = true;
    if (const auto* error = std::any_cast<VMFormRequestError>(&notif.object))
        heard.errorText = error->localizedDescription;
    heard.inFlightAtCall = VMWebClientManager::defaultWebClient().requestList().size();
    std::lock_guard lock(m_lock);
    m_heard.push_back(std::move(heard));
}

platform::Notification finishedRequest(const std::string& name, const std::string& body)
{
    auto request = std::make_shared<VMFormRequest>(name, name);
    request->responseStatusCode = 200;
    request->responseData.assign(body.begin(), body.end());
    platform::Notification notif;
    notif.name = name;
    // Must be stored as shared_ptr<VMFormRequest>: receiveData's any_cast matches that exact type
    // only.
    notif.object = request;
    return notif;
}

std::vector<Heard> RecordingReceiver::heard() const
{
    std::lock_guard lock(m_lock);
    return m_heard;
}

size_t RecordingReceiver::count() const
{
    std::lock_guard lock(m_lock);
    return m_heard.size();
}

} // namespace web_test
