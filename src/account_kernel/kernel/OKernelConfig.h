// What the host hands the account kernel before its first use: the three
// account-server hosts (dotted addresses skip resolution), the port, the
// wire key and default token, where log lines go (nothing is printed), and
// the seams tests turn: the wall clock and the fail-over's random source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "account_kernel/AccountDefaults.h"

struct STRU_OKERNEL_CONFIG {
    std::string astrHosts[3];
    uint16_t wPort = 8007;
    std::string strWireKey = kAccountDefaultWireKey;
    std::string strDefaultToken = kAccountDefaultToken;
    std::function<void(const std::string&)> fnLog;
    // Wall-clock milliseconds since 1970; the system clock when empty.
    std::function<int64_t()> fnNowMs;
    std::function<uint32_t()> fnRandom;
};
