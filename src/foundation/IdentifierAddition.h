// The device's persistent identifier (sent with logins, purchases and reports;
// the guest user id derives from it) and its system version. The identifier is
// the same on every call, across launches and reinstalls on the same machine.
// Any thread.
#pragma once

#include <string>
#include <string_view>

namespace IdentifierAddition {

// A stable identifier text for this device; despite the name no hardware address.
std::string macaddress();
// The same identifier.
std::string uniqueGlobalDeviceIdentifier();
// The leading decimal number of the system version ("6.1.0-13-amd64" gives 6.1).
float getSystemVersion();
// The rule of getSystemVersion over a version text: "9.3.5" gives 9.3, "10"
// gives 10, a text without a leading number gives 0.
float systemVersionFromText(std::string_view version);

} // namespace IdentifierAddition
