// Shared by the web API tests: an app home of their own for the whole program,
// a receiver that records what the HTTP core tells it, and a bounded run of
// the main loop.
#pragma once

#include "foundation/VMFormRequest.h"
#include "foundation/VMWebClientHTTPDelegate.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class VMWebClientManager;
namespace platform {
class UserDefaults;
}

namespace web_test {

std::filesystem::path home();

// The web client and the settings store every test of the program shares.
VMWebClientManager& core();
platform::UserDefaults& defaults();

// MD5 of the text as lower-case hex, by OpenSSL: the known answer for the
// services' signatures.
std::string md5Hex(const std::string& text);

// Runs the main loop until pred holds or the time is up; the last answer of pred.
bool pump(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A form request that the server answered with 200 and the body, as the
// core's notification of a finished request carries it.
platform::Notification finishedRequest(const std::string& name, const std::string& body);

struct Heard {
    std::string name;
    bool failed = false;
    std::string body;          // the reply bytes
    long status = 0;
    std::string errorText;     // localized description of a failure
    size_t inFlightAtCall = 0; // the core's requestList size when the receiver ran
};

class RecordingReceiver : public VMWebClientHTTPDelegate {
public:
    void receiveData(const platform::Notification& notif) override;
    void receiveErro(const platform::Notification& notif) override;
    std::vector<Heard> heard() const;
    size_t count() const;

private:
    mutable std::mutex m_lock;
    std::vector<Heard> m_heard;
};

} // namespace web_test
