/*
 * Answers the account client's hosts, port and keys, each as one lookup with a built-in default.
 * All lookups go through text(); host() also brings web hosts into one form, and kernelConfig()
 * gathers what the kernel needs into one structure. Nothing is kept here between calls.
 */
#include "account_service/AccountSettings.h"

#include "foundation/VMWebClientManager.h"
#include "platform/Log.h"
#include "web_api/ServerURL.h"

#include <cstdlib>

namespace account_settings {

std::string text(const char* key, const std::string& fallback)
{
    return VMWebClientManager::setting(key, fallback);
}

namespace {

std::string host(const char* key, const char* fallback)
{
    std::string value = text(key, fallback);
    while (!value.empty() && value.back() == '/')
        value.pop_back();
    if (value.find("://") == std::string::npos)
        value = "http://" + value;
    return value;
}

} // namespace

// VMZORPWebClientManager::configureKernel hands this to the kernel once per run, so a host or port
// changed after that does not reach the kernel through it.
STRU_OKERNEL_CONFIG kernelConfig()
{
    STRU_OKERNEL_CONFIG config;
    config.astrHosts[0] = text("VMAccountServerHost1", "zorp1.velmora.com");
    config.astrHosts[1] = text("VMAccountServerHost2", "zorp2.velmora.com");
    config.astrHosts[2] = text("VMAccountServerHost3", "zorp3.velmora.com");
    const long port = std::strtol(text("VMAccountServerPort", "8007").c_str(), nullptr, 10);
    // strtol answers 0 for a text that does not start with a number, so such a setting ends at
    // 8007, as do 0, negative values and 65536 or more. "9000x" still gives 9000.
    config.wPort = port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 8007;
    config.strWireKey = text("VMAccountWireKey", kAccountDefaultWireKey);
    config.strDefaultToken = text("VMAccountDefaultToken", kAccountDefaultToken);
    config.fnLog = [](const std::string& line) { VLOG_DEBUG("%s", line.c_str()); };
    return config;
}

std::string passportHost() { return host("VMAccountPassportHost", "passport.velmora.com"); }
std::string payHost() { return host("VMAccountPayHost", "pay.velmora.com"); }
std::string loginHost() { return host("VMAccountLoginHost", "login.velmora.com"); }
std::string clientHost() { return host("VMAccountClientHost", "client.velmora.com"); }

std::string registrationKey() { return text("VMAccountRegistrationKey", "VELMOR-ACCOUN-TREGI-STER"); }
std::string passwordKey() { return text("VMAccountPasswordKey", "5f7afa52eef604dc099256139859b22c"); }
std::string recordKey() { return text("VMAccountRecordKey", "Velm0ra1-Rec0rdK3-y2aB9c0D-e1F2g3H4"); }
std::string uploadSalt() { return text("VMAccountUploadSalt", "velmsalt"); }
std::string saltA() { return text("VMAccountSaltA", "a3c9e1f07b2d4c6e8f0a1b3c5d7e9f21"); }
std::string saltB() { return text("VMAccountSaltB", "b4d0f2a18c3e5d7f9a1b2c4d6e8f0a32"); }
std::string weiboAppKey() { return text("VMWeiboAppKey", "1234567890"); }
std::string weiboAppSecret() { return text("VMWeiboAppSecret", "0123456789abcdef0123456789abcdef"); }
// The OAuth set-up in VMZORPWebClientManager and the authorize request in VMNewWeiboSSO both take
// the address from here, so the two agree.
std::string weiboRedirectUri() { return ServerURL::apiHost() + "/userinfo/loginthr/login.html"; }
std::string qqAppId() { return text("VMQQAppId", "100000001"); }
std::string twitterConsumerKey() { return text("VMTwitterConsumerKey", "VelmoraTwitterKey0001"); }
std::string twitterConsumerSecret() { return text("VMTwitterConsumerSecret", "VelmoraTwitterSecret0000000000000000000001"); }

} // namespace account_settings
