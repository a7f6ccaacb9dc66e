// The settings the sandbox writes leave the client no host outside the
// machine: with them in the user defaults, every service host the client
// builds a URL from (the built-in ones of each service included) is a
// loopback address.
#include "account_service/AccountSettings.h"
#include "foundation/VMWebClientManager.h"
#include "media_service/VMMediaWebclientManger.h"
#include "model/ModelContext.h"
#include "peers/ChildProcess.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "room_service/VMRoomWebClientManager.h"
#include "support/PollFiles.h"
#include "user_center/XXPersionCtrl.h"
#include "web_api/ServerURL.h"
#include "web_api/VMTaskWebClientManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The host of "scheme://host:port/path", "host:port" or "host".
std::string hostOf(std::string address)
{
    if (const auto scheme = address.find("://"); scheme != std::string::npos)
        address.erase(0, scheme + 3);
    address = address.substr(0, address.find_first_of("/?"));
    return address.substr(0, address.rfind(':') == std::string::npos ? address.size() : address.rfind(':'));
}

// An empty address gives an empty host and so counts as outside: a service whose host came back
// blank fails the case instead of slipping through. rfind with position 0 tests only the start of
// the text, so a "127." further along does not match.
bool isLoopback(const std::string& address)
{
    const std::string host = hostOf(address);
    return host == "localhost" || host.rfind("127.", 0) == 0;
}

} // namespace

TEST(SandboxHosts, EveryHostTheClientAsksIsOnLoopback)
{
    // The process id keeps parallel runs apart. The folder is emptied first because a settings
    // file left there would end the wait below before this sandbox has written its own.
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-hosts-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto settingsFile = dir / "settings.json";
    peers::ChildProcess sandbox;
    ASSERT_TRUE(sandbox.start({VELMORA_SANDBOX_PROGRAM, "--settings", settingsFile.string(), "--seconds", "60"},
                              dir / "sandbox.out"))
        << sandbox.error();
    // The sandbox is a process of its own, so the appearance of its file is the signal that
    // settings are there to read. If it stays away for 30 s, the sandbox's own output becomes the
    // failure text.
    ASSERT_TRUE(test_support::pollUntil([&] { return std::filesystem::exists(settingsFile); }, 30s))
        << test_support::readFile(dir / "sandbox.out");
    // Read into memory before the sandbox is stopped and the folder removed. The check of the
    // result comes after the clean-up, so settings that do not parse leave no process or folder
    // behind.
    const auto settings = platform::parseJson(test_support::readFile(settingsFile));
    sandbox.stop();
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(settings && settings->is_object());
    auto& defaults = platform::UserDefaults::standard();
    // This has to happen before the table below is built, because its initialiser calls the
    // getters on the spot and keeps the text they return.
    for (const auto& [key, value] : settings->items())
        defaults.set(key, value);

    // The name serves only the failure message; the address is what gets judged.
    struct Host {
        std::string name;
        std::string address;
    };
    // Where a row passes a second argument, that is an address isLoopback turns down, so a key the
    // sandbox forgot to write shows up as a failure under the row's name.
    std::vector<Host> hosts = {
        {"api", ServerURL::apiHost()},
        {"app", ServerURL::appHost()},
        {"web pages", ServerURL::webPageHost()},
        {"list service (external)", ServerURL::externalBase()},
        {"WeChat", ServerURL::wechatHost()},
        {"statistics", ServerURL::statisticsBase()},
        {"web", VMWebClientManager::defaultWebClient().webHost()},
        {"switch", VMWebClientManager::defaultWebClient().switchHost()},
        {"list service", VMWebClientManager::defaultWebClient().listServiceHost()},
        {"carrier", VMWebClientManager::defaultWebClient().carrierHost()},
        {"task", VMTaskWebClientManager::taskHost()},
        {"account portal", VMTaskWebClientManager::accountPortalHost()},
        {"passport", account_settings::passportHost()},
        {"pay", account_settings::payHost()},
        {"account login", account_settings::loginHost()},
        {"account client", account_settings::clientHost()},
        {"WeChat open", account_settings::text("VMWechatOpenHost", "https://api.weixin.qq.com")},
        {"avs lookup", VMMediaWebclientManger::defaultWebClient().avsLookupHost()},
        {"hall info", VMMediaWebclientManger::defaultWebClient().hallInfoHost()},
        {"images", model::imageHost()},
        {"activity images", model::activityImageHost()},
        {"site", XXPersionCtrl::siteAddress()},
        {"gift list", VMRoomWebClientManager::serviceHost("VMGiftListHost", "https://gift.velmora.com/")},
        {"live web", VMRoomWebClientManager::serviceHost("VMLiveWebHost", "https://live.velmora.com/")},
        {"gift service", VMRoomWebClientManager::serviceHost("VMGiftServiceHost", "https://api.velmora.com/")},
        {"red packets", VMRoomWebClientManager::serviceHost("VMHongBaoHost", "https://hongbao.velmora.com/")},
    };
    const auto kernel = account_settings::kernelConfig();
    // The kernel's configuration carries a list of account servers, so each gets a row of its own;
    // one outside address among several is enough to fail.
    for (const auto& accountServer : kernel.astrHosts)
        hosts.push_back({"account server", accountServer});
    for (const auto& key : ServerURL::olderHostKeys())
        hosts.push_back({key, ServerURL::olderHost(key)});
    // Hosts the client reads as settings of their own, with no getter.
    for (const char* key : {"VMOutsideAuthHost", "VMOnlineConfigHost", "VMSongSearchHost", "VMMpsHost",
                            "VMTestRoomHost"})
        hosts.push_back({key, VMWebClientManager::setting(key, "outside.invalid")});
    // Pins the length of the list that was walked above. If a key disappeared from it, the loop
    // would simply check fewer hosts and still pass; a key that is added makes whoever adds it
    // come here.
    ASSERT_EQ(ServerURL::olderHostKeys().size(), 19u);
    // EXPECT and not ASSERT, so one run names all the hosts that are off loopback.
    for (const auto& host : hosts)
        EXPECT_TRUE(isLoopback(host.address)) << host.name << ": " << host.address;
}
