// Where the account client finds its hosts, ports and keys: settings (the
// user defaults the settings file fills, then the Info texts), each with a
// built-in default. Secrets are read here and handed on, never logged. Any
// thread.
#pragma once

#include "account_kernel/kernel/OKernelConfig.h"

#include <string>

namespace account_settings {

// The account kernel's three hosts ("VMAccountServerHost1" to "3"), port
// ("VMAccountServerPort"), wire key and default token, logging to the
// program's log.
STRU_OKERNEL_CONFIG kernelConfig();

// The older platform's four web hosts, each "http://host[:port]" without a
// trailing slash.
std::string passportHost();
std::string payHost();
std::string loginHost();
std::string clientHost();

// Signing constants and outside-service keys.
std::string registrationKey();
std::string passwordKey();
std::string recordKey();
std::string uploadSalt();
std::string saltA();
std::string saltB();
std::string weiboAppKey();
std::string weiboAppSecret();
std::string weiboRedirectUri();
std::string qqAppId();
std::string twitterConsumerKey();
std::string twitterConsumerSecret();

// A setting's text, or fallback.
std::string text(const char* key, const std::string& fallback);

} // namespace account_settings
