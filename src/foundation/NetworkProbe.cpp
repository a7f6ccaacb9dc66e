/*
 * Finds which kind of network carries the default route, and lists the addresses of the interfaces
 * that are up. The probe answers a forced status if there is one; otherwise it reads the kernel's
 * route table, picks the default route with the lowest metric, and classes its interface by the
 * files in its sysfs folder and then by its name. Results are kept in atomics, so the getters read
 * them without a lock. The address query works apart from this: it refills a shared table under a
 * mutex and reads one slot of it.
 */
#include "foundation/NetworkProbe.h"

#include "platform/Files.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

std::atomic<int32_t> gNetworkType{0};
// -1 means that no status is forced; the probe takes zero and above as forced.
std::atomic<int32_t> gStatusOverride{-1};
std::atomic<bool> gIsWWANStatu{false};

std::vector<std::string> splitWhitespace(std::string_view line)
{
    std::vector<std::string> fields;
    std::istringstream in{std::string(line)};
    std::string field;
    while (in >> field)
        fields.push_back(field);
    return fields;
}

// The interface tables behind deviceIPAdress.
struct InterfaceSlot {
    std::string name;
    std::string address;
    in_addr raw{};
};
constexpr size_t kInterfaceSlots = 32;
// Held while gInterfaces is refilled and read, since CollectInterfaceAddresses takes no lock
// itself.
std::mutex gInterfaceLock;
std::array<InterfaceSlot, kInterfaceSlots> gInterfaces;

void CollectInterfaceAddresses()
{
    // Cleared first, so that a failure below leaves empty addresses and not those of an earlier
    // call.
    gInterfaces.fill(InterfaceSlot{});
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        std::perror("socket failed");
        return;
    }
    std::array<ifreq, 4000 / sizeof(ifreq)> requests{};
    ifconf config{};
    config.ifc_len = static_cast<int>(sizeof(requests));
    config.ifc_req = requests.data();
    if (::ioctl(fd, SIOCGIFCONF, &config) < 0) {
        std::perror("ioctl error");
        ::close(fd);
        return;
    }
    // The kernel sets ifc_len to the bytes it filled in: with 40-byte entries, 120 means three.
    const size_t entries = static_cast<size_t>(config.ifc_len) / sizeof(ifreq);
    size_t used = 0;
    std::string previousName;
    for (size_t i = 0; i < entries && used < kInterfaceSlots; ++i) {
        ifreq& entry = requests[i];
        if (entry.ifr_addr.sa_family != AF_INET)
            continue;
        std::string name(entry.ifr_name, strnlen(entry.ifr_name, IFNAMSIZ));
        // An alias such as "eth0:1" is cut to "eth0" and skipped when it directly follows its
        // interface's entry, so that the two do not take two slots.
        name = name.substr(0, name.find(':'));
        if (name == previousName)
            continue;
        previousName = name;
        // A separate request, because the ioctl writes the flags into the union that holds the
        // entry's address.
        ifreq flags{};
        std::memcpy(flags.ifr_name, entry.ifr_name, IFNAMSIZ);
        if (::ioctl(fd, SIOCGIFFLAGS, &flags) < 0 || !(flags.ifr_flags & IFF_UP))
            continue;
        InterfaceSlot& slot = gInterfaces[used++];
        slot.name = name;
        slot.raw = reinterpret_cast<const sockaddr_in*>(&entry.ifr_addr)->sin_addr;
        char dotted[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &slot.raw, dotted, sizeof(dotted));
        slot.address = dotted;
    }
    ::close(fd);
}

} // namespace

int32_t NetworkProbe::networkTypeFromRoutes(std::string_view routeTable, const std::filesystem::path& interfaces)
{
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    if (!std::getline(lines, line))
        return -1;
    std::vector<std::string> header = splitWhitespace(line);
    const auto column = [&](std::string_view name) -> int {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return static_cast<int>(i);
        return -1;
    };
    const int iface = column("Iface"), destination = column("Destination"), flags = column("Flags"),
              metric = column("Metric"), mask = column("Mask");
    if (iface < 0 || destination < 0 || flags < 0)
        return -1;

    std::string best;
    long bestMetric = std::numeric_limits<long>::max();
    while (std::getline(lines, line)) {
        const auto fields = splitWhitespace(line);
        // Optional columns that are absent are -1 and do not raise the maximum; a row too short
        // for a column that is present is skipped before it is indexed.
        if (static_cast<int>(fields.size()) <= std::max({iface, destination, flags, metric, mask}))
            continue;
        // The flags are hexadecimal and bit 0x1 marks a route that is up: "0003" passes the test
        // below, "0002" does not.
        const unsigned long routeFlags = std::strtoul(fields[flags].c_str(), nullptr, 16);
        const bool isDefault = std::strtoul(fields[destination].c_str(), nullptr, 16) == 0
            && (mask < 0 || std::strtoul(fields[mask].c_str(), nullptr, 16) == 0);
        if (!isDefault || !(routeFlags & 0x1))
            continue;
        const long routeMetric = metric < 0 ? 0 : std::strtol(fields[metric].c_str(), nullptr, 10);
        // The comparison is strict: of two default routes with metric 100, the first listed stays.
        if (routeMetric < bestMetric) {
            bestMetric = routeMetric;
            best = fields[iface];
        }
    }
    if (best.empty())
        return 0;

    const auto folder = interfaces / best;
    // Only "down" ends the search here; another state such as "unknown", or no readable state,
    // goes on to the tests below.
    if (auto state = platform::files::readText(folder / "operstate"); state && state->rfind("down", 0) == 0)
        return 0;
    std::error_code ec;
    if (std::filesystem::exists(folder / "wireless", ec) || std::filesystem::exists(folder / "phy80211", ec))
        return 1;
    if (auto uevent = platform::files::readText(folder / "uevent"); uevent && uevent->find("DEVTYPE=wwan") != std::string::npos)
        return 2;
    // The name decides when the folder did not: "rmnet0" gives 2, while "eth0" falls through to 1.
    for (const char* prefix : {"wwan", "rmnet", "ccmni"})
        if (best.rfind(prefix, 0) == 0)
            return 2;
    return 1;
}

void NetworkProbe::setNetWorkStatusOverride(std::optional<int32_t> status)
{
    gStatusOverride.store(status.value_or(-1));
}

int32_t NetworkProbe::examineNetWorkStatus()
{
    if (const int32_t forced = gStatusOverride.load(); forced >= 0) {
        // A forced status is the whole probe's answer: the cellular flag follows it.
        gIsWWANStatu.store(forced == 2);
        // gNetworkType is left alone, as it holds only what the route table gave.
        return forced;
    }
    const auto table = platform::files::readText("/proc/net/route");
    if (!table)
        return 0;
    const int32_t type = networkTypeFromRoutes(*table, "/sys/class/net");
    if (type < 0)
        return 0;
    gNetworkType.store(type);
    gIsWWANStatu.store(type == 2);
    return type;
}

std::string NetworkProbe::deviceIPAdress()
{
    std::lock_guard lock(gInterfaceLock);
    CollectInterfaceAddresses();
    return gInterfaces[1].address;
}

int32_t NetworkProbe::networkType() { return gNetworkType.load(); }

bool NetworkProbe::isWWANStatu() { return gIsWWANStatu.load(); }
