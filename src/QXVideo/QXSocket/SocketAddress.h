// IPv4 address helpers of the engine's sockets: the dotted-text test, name
// resolution and the dotted form of a network-order address. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace cohost {

// True when the text is made of digits and dots only and converts to an IPv4
// address (so "1.2.3" or "999.1.1.1" are not dotted addresses).
bool IsDottedAddress(const char* apText);

// A dotted text converts directly; any other text is resolved by name. The
// address is in network order. False when there is no IPv4 address.
bool ResolveIPv4(const char* apHost, uint32_t& aulAddress);

// Numeric text only, never a name lookup (which could hold up the caller's
// thread): false for a name or for anything else that is not an IPv4
// address. The address is in network order.
bool NumericIPv4(const char* apText, uint32_t& aulAddress);

// Dotted text of a network-order address.
std::string DottedText(uint32_t aulAddress);

// The host's name and its IPv4 addresses as dotted texts, in resolver order,
// at most aiMax of them.
std::string LocalHostName();
int LocalAddresses(const std::string& astrHostName, std::string* apOut, int aiMax);

} // namespace cohost
