/*
 * Turns a channel text into a row of a fixed table whose fields are mostly names to look up, not
 * values. The push key is then read through the app's settings and the store page from the Info
 * dictionary, on each call, as nothing is cached here.
 */
#include "app/shell/AppChannel.h"

#include "foundation/VMUitily.h"
#include "platform/Bundle.h"
#include "web_api/ServerURL.h"

#include <array>

namespace {

// The default channel must stay first: row() and storePage() both fall back to index 0.
constexpr std::array<AppChannel::Row, 4> kRows{{
    {"0", "umengShareKey", "CURRENT_VESION_CODE_IOS", "VMStorePage"},
    {"10010", "pushKey_10010", "CURRENT_VESION_CODE_IOS_VERSION_1", "VMStorePage_10010"},
    {"10086", "pushKey_10086", "CURRENT_VESION_CODE_IOS_VERSION_2", "VMStorePage_10086"},
    {"10011", "pushKey_10011", "CURRENT_VESION_CODE_IOS_VERSION_3", "VMStorePage_10011"},
}};

std::string infoText(const std::string& key)
{
    const auto& info = platform::Bundle::main().infoDictionary();
    auto it = info.find(key);
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

std::string AppChannel::qid()
{
    const auto& info = platform::Bundle::main().infoDictionary();
    auto it = info.find("QID");
    if (it == info.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    // An integer in the plist works like text: 10010 becomes "10010" and finds the second row.
    if (it->is_number_integer())
        return std::to_string(it->get<int64_t>());
    return {};
}

const AppChannel::Row& AppChannel::row(const std::string& qid)
{
    for (const auto& row : kRows)
        if (qid == row.qid)
            return row;
    return kRows[0];
}

std::string AppChannel::pushKey(const std::string& qid) { return key(row(qid).pushKeySetting); }

std::string AppChannel::storePage(const std::string& qid)
{
    std::string page = infoText(row(qid).storePageKey);
    // A page key that is absent, empty or not a string falls to the default row's, then to the
    // fixed address.
    if (page.empty())
        page = infoText(kRows[0].storePageKey);
    return page.empty() ? "https://apps.apple.com/app/velmora" : page;
}

std::string AppChannel::key(const char* setting) { return VMUitily::defaultUitily().settingText(setting); }

std::string AppChannel::weiboRedirect() { return ServerURL::apiHost() + "userinfo/loginthr/login.html"; }
