// The online state with its heartbeat, the install, open and login reports
// and the device facts they carry, of NSObjectXX.
#include "web_api/NSObjectXX.h"
#include "web_api/ReplyReading.h"

#include "web_api/ServerURL.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQString.h"
#include "foundation/WQSystem.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <chrono>
#include <ctime>

#include <sys/utsname.h>

namespace {

// Reports outlive the screen that caused them, so they go out from a sender
// of their own that lives as long as the process.
NSObjectXX& reporter()
{
    // Created at the first report and never deleted, so no destructor runs at exit while a report
    // may still be under way.
    static NSObjectXX* sender = new NSObjectXX;
    return *sender;
}

// The key of the one heartbeat chain on the main loop, whoever started it.
const char kHeartbeat = 0;
constexpr std::chrono::seconds kHeartbeatInterval{60};

// 0 stands for "nobody logged in", and both callers stop on it.
int64_t loggedInId()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    return user ? user->ID : 0;
}

// A missing key, a value that is not a string and a missing dictionary all give the empty string.
std::string infoText(const char* key)
{
    const auto& info = platform::Bundle::main().infoDictionary();
    if (!info.is_object())
        return {};
    auto it = info.find(key);
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The keys every report ends with; "m" carries the channel sealed with the
// service's key.
void addReportTail(std::vector<std::pair<std::optional<std::string>, std::string>>& pairs)
{
    // The same channel fills both "qid" and "sqid": for a QID of abc the text to seal is
    // "qid=abc&sqid=abc&channeltype=2".
    const std::string qid = infoText("QID");
    std::optional<std::string> m = VMUitily::defaultUitily().getRSApass("qid=" + qid + "&sqid=" + qid + "&channeltype=2");
    // Escaping is applied only to a sealed text that exists; without one, m stays empty as an
    // optional and is passed on that way instead of as an empty string.
    if (m)
        m = WQString::URLEncodedString(*m);
    // Each pair holds the value first and the key second. Swapping them still compiles wherever
    // both are strings, so keep an eye on the order when adding one.
    pairs.push_back({IdentifierAddition::uniqueGlobalDeviceIdentifier(), "mac_code"});
    pairs.push_back({NSObjectXX::systemVersion(), "pversion"});
    pairs.push_back({NSObjectXX::deviceVersion(), "equipment"});
    pairs.push_back({m, "m"});
}

// then runs after a reply and after a failure alike, so it tells the caller that the report is
// over, not that it arrived. The reply is only dumped for debugging and its code is not looked at.
void sendReport(const std::string& path, const std::vector<std::pair<std::optional<std::string>, std::string>>& pairs,
                platform::BoundCall<void()> then)
{
    reporter().http().GETChangingState(
        ServerURL::apiHost() + path, NSObjectXX::pairList(pairs), 1,
        NSObjectHTTP::block([then](const HTTPOperation&, nlohmann::json& reply) {
            ReplyReading::debugDump("report", reply);
            then();
        }),
        NSObjectHTTP::block([then](const HTTPOperation&, const std::optional<NSErrorHTTP>& error) {
            VLOG_INFO("%s", error ? error->localizedDescription.c_str() : "");
            then();
        }));
}

} // namespace

std::string NSObjectXX::onlineStateLog(int64_t userId, int32_t state, int64_t seconds)
{
    // Written by hand, which works without escaping because only numbers are inserted. User 7,
    // state 1 and second 100 give devbas:{"uid":7,"state":1,"ts":100}.
    return "devbas:{\"uid\":" + std::to_string(userId) + ",\"state\":" + std::to_string(state)
        + ",\"ts\":" + std::to_string(seconds) + "}";
}

// State 0 starts the heartbeat, state 2 stops it, and state 1 is the beat itself, sent by
// holdActive, which leaves the chain alone.
void NSObjectXX::statisticsWithType(int32_t state)
{
    const int64_t id = loggedInId();
    // This return comes before the chain is touched, so state 2 has to be sent while the user is
    // still logged in to cancel the beat here. Otherwise the chain ends by itself at its next
    // beat, in holdActive.
    if (id == 0)
        return;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    reporter().http().POSTDictionary(ServerURL::externalBase() + "/statistics/statistics",
                                     {{"log", onlineStateLog(id, state, now)}}, 1, false, {}, {});
    auto& loop = platform::MainLoop::main();
    if (state == 2) {
        loop.cancelPrevious(&kHeartbeat);
    } else if (state == 0) {
        // The pending beat is cancelled first so that a second state 0 doesn't leave two chains
        // running side by side. holdActive then sends state 1 at once, so state 0 is followed by a
        // second report without delay.
        loop.cancelPrevious(&kHeartbeat);
        holdActive();
    }
}

void NSObjectXX::holdActive()
{
    // Returning before the post below is what ends the chain after a log-out. Nothing restarts it
    // until state 0 is reported again.
    if (loggedInId() == 0)
        return;
    statisticsWithType(1);
    // Session-free: the heartbeat is the app's and asks who is logged in at
    // each beat, so it serves each user in turn.
    platform::MainLoop::main().postDelayed(kHeartbeatInterval, platform::sessionFree([] { holdActive(); }), &kHeartbeat,
                                           "holdActive");
}

void NSObjectXX::ReportInstall(bool install, platform::BoundCall<void()> then)
{
    // Seconds before minutes, as the statistics service reads it.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char time[32];
    // With this order a local time of 14:05:09, five minutes and nine seconds past two, is sent as
    // 14:09:05. The text takes 19 characters for a four-digit year, well within the buffer.
    std::strftime(time, sizeof time, "%Y-%m-%d %H:%S:%M", &local);
    std::vector<std::pair<std::optional<std::string>, std::string>> pairs = {
        {std::to_string(VMUitily::defaultUitily().velmoraProductID()), "pid"},
        {WQSystem::appVersion(), "version"},
        {std::string(install ? "install" : "open"), "type"},
        {std::string(time), "time"},
    };
    addReportTail(pairs);
    sendReport("userinfo/stat/client.html", pairs, std::move(then));
}

void NSObjectXX::ReportLogin()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // Without a logged-in user the report still goes out, with "uid" carrying no value.
    std::vector<std::pair<std::optional<std::string>, std::string>> pairs = {
        {user ? std::optional(user->idString()) : std::nullopt, "uid"},
        {std::to_string(VMUitily::defaultUitily().velmoraProductID()), "pid"},
        {WQSystem::appVersion(), "version"},
        {std::string("0"), "time"},
    };
    addReportTail(pairs);
    sendReport("userinfo/stat/firstlogin.html", pairs, {});
}

std::string NSObjectXX::deviceVersionFromMachine(const std::string& machine)
{
    static const std::pair<const char*, const char*> models[] = {
        {"iPhone1,1", "iPhone1G"},  {"iPhone1,2", "iPhone3G"},         {"iPhone2,1", "iPhone3GS"},
        {"iPhone3,1", "iPhone4"},   {"iPhone3,2", "Verizon iPhone 4"}, {"iPhone4,1", "iPhone4S"},
        {"iPhone5,1", "iPhone5"},   {"iPhone5,2", "iPhone5"},          {"iPhone5,3", "iPhone5C"},
        {"iPhone5,4", "iPhone5C"},  {"iPhone6,1", "iPhone5S"},         {"iPhone6,2", "iPhone5S"},
        {"iPhone7,1", "iPhone6Plus"}, {"iPhone7,2", "iPhone6"},        {"iPhone8,1", "iPhone6s"},
        {"iPhone8,2", "iPhone6sPlus"},
    };
    for (const auto& [name, model] : models) {
        if (machine == name)
            return model;
    }
    // An identifier missing from the table is reported unchanged, so "iPhone9,1" stays "iPhone9,1"
    // and an unlisted device can still be told apart.
    return machine;
}

std::string NSObjectXX::deviceVersion()
{
    utsname names{};
    if (uname(&names) != 0)
        return {};
    // names.machine is the hardware identifier that the table above is keyed by. If uname fails,
    // the result is empty and no lookup takes place.
    return deviceVersionFromMachine(names.machine);
}

std::string NSObjectXX::systemVersion()
{
    utsname names{};
    if (uname(&names) != 0)
        return {};
    // This is the release of the kernel as uname gives it, not the version number of the system
    // shown to users.
    return names.release;
}
