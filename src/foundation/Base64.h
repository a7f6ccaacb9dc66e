// The receipt encoder: standard base64 alphabet with no "=" padding and no line
// breaks, which is the form the purchase verification sends. Pure functions;
// any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Base64 {

// 3 bytes give 4 characters, a final single byte 2, a final pair 3. The
// line-break flag is accepted for the callers' sake and inserts nothing.
std::string base64Encode(std::span<const uint8_t> bytes, bool lineBreaks);

// The data's bytes through base64Encode with the flag set.
std::string base64EncodedString(std::span<const uint8_t> data);

} // namespace Base64
