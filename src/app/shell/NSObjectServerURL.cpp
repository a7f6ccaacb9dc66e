/*
 * Holds the addresses of the service hosts in one normalised form, so callers can append a path to
 * a base or use a bare host name directly. The getters share a cache that is filled from the
 * bundle's info dictionary on first use, unless setHosts has filled it already. Both ways in pass
 * through asBase and asHost.
 */
#include "app/shell/NSObjectServerURL.h"

#include "platform/Bundle.h"

#include <mutex>

namespace ServerURL {

namespace {

struct Hosts {
    std::string api, app, external;
};

// A base address always reads "http://host/", whatever form the setting has.
std::string asBase(std::string value, const std::string& fallback)
{
    if (value.empty())
        value = fallback;
    if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0)
        value = "http://" + value;
    while (value.size() > 8 && value.back() == '/')
        value.pop_back();
    return value + "/";
}

// A bare host: scheme, path and port are cut off.
std::string asHost(std::string value, const std::string& fallback)
{
    if (value.empty())
        value = fallback;
    if (auto scheme = value.find("://"); scheme != std::string::npos)
        value = value.substr(scheme + 3);
    value = value.substr(0, value.find('/'));
    value = value.substr(0, value.find(':'));
    return value.empty() ? fallback : value;
}

std::mutex s_lock;
std::optional<Hosts> s_hosts;

const Hosts& hosts()
{
    std::lock_guard guard(s_lock);
    if (!s_hosts) {
        const auto& info = platform::Bundle::main().infoDictionary();
        auto read = [&](const char* key) {
            // A missing key or a value that is not a string reads as empty and so takes the
            // fallback.
            auto it = info.find(key);
            return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        s_hosts = Hosts{asBase(read("VMApiHost"), "http://api.velmora.local/"),
                        asBase(read("VMAppHost"), "http://www.velmora.local/"),
                        asHost(read("VMExternalHost"), "list.velmora.local")};
    }
    return *s_hosts;
}

} // namespace

std::string apiHost() { return hosts().api; }
std::string appHost() { return hosts().app; }
std::string externalHost() { return hosts().external; }

void setHosts(std::string api, std::string app, std::string external)
{
    // Replaces all three values at once. An empty argument selects the built-in default, not the
    // bundle's setting or the value held before.
    std::lock_guard guard(s_lock);
    s_hosts = Hosts{asBase(std::move(api), "http://api.velmora.local/"), asBase(std::move(app), "http://www.velmora.local/"),
                    asHost(std::move(external), "list.velmora.local")};
}

} // namespace ServerURL
