// The base addresses of the three HTTP services, so every web-API call and
// every screen that opens a web page builds its URL from one place. They are
// settings (Info keys "VMApiHost", "VMAppHost", "VMExternalHost"), read once
// and fixed for the process. Any thread.
#pragma once

#include <string>

namespace ServerURL {

// "http://" + host + "/": the prefix of the API paths (userinfo/, paycenter/, gift/).
std::string apiHost();
// "http://" + host + "/": the prefix of the site page routes.
std::string appHost();
// The external list service's host name only: no scheme, port or slash.
std::string externalHost();

// Tests and the sandbox point the hosts elsewhere before the first use.
void setHosts(std::string api, std::string app, std::string external);

} // namespace ServerURL
