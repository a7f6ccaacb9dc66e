// Facts about the app itself that the web API puts into its requests.
// Class operations only; any thread.
#pragma once

#include <optional>
#include <string>

class WQSystem {
public:
    WQSystem() = delete;

    // "CFBundleShortVersionString" of the app's Info dictionary; nothing when absent.
    static std::optional<std::string> appVersion();
    // The distribution channel, "QID" of the Info dictionary; "" when absent.
    static std::string channel();
};
