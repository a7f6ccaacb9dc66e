// One server the account kernel sends to: its kind (only 2, the account
// server, is used), host name or dotted address, and port. Plain data.
#pragma once

#include <cstdint>
#include <string>

struct OServerEntry {
    int64_t i64Kind = 0;
    std::string strHost;
    uint16_t wPort = 0;
};
