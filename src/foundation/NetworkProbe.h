// The network probe (what kind of network the default route goes through,
// read afresh from the kernel's tables on every call) and the device's
// address. The probe and its remembered answer are for any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class NetworkProbe {
public:
    // 0 no network, 1 Wi-Fi or other, 2 cellular; run afresh on every call.
    static int32_t examineNetWorkStatus();
    // Test seam: the probe answers this status until it is given nothing.
    static void setNetWorkStatusOverride(std::optional<int32_t> status);
    // The probe's rule over a route table in the form of /proc/net/route and a
    // folder laid out like /sys/class/net; -1 when the table cannot be read.
    static int32_t networkTypeFromRoutes(std::string_view routeTable, const std::filesystem::path& interfaces);
    // The last answer of the live probe.
    static int32_t networkType();
    // Cellular flag for the media service; follows the probe.
    static bool isWWANStatu();
    // The IPv4 address of the second interface that is up, as dotted text ("" when
    // fewer than two are up).
    static std::string deviceIPAdress();
};
