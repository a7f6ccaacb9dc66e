// Validation of phone and identity-card numbers typed on the withdrawal
// screens; the whole text must match. Pure functions; any thread.
#pragma once

#include <string_view>

namespace WQRegex {

// Eleven digits beginning with 1.
bool isMobilphone(std::string_view text);
// 15 digits, 18 digits, or 17 digits followed by a digit, "X" or "x".
bool isIdCard(std::string_view text);

} // namespace WQRegex
