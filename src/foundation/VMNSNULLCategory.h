// The JSON-null guard: server dictionaries are read without testing for null,
// so every value read answers harmlessly whatever the server sent. A null (or a
// missing key, or a container where a scalar was expected) answers 0, "" and
// false; numbers and texts answer as the server meant them. Pure functions on
// nlohmann::json; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace VMNSNULLCategory {

using Json = nlohmann::json;

// A number is converted to 32 bits (the low 32 bits of an integer, a real cut
// toward zero and held to the range); a text gives its leading decimal integer
// (blanks, optional sign, digits; none gives 0) held to the 32-bit range; true
// is 1. Anything else, null included, is 0.
int32_t intValue(const Json& value);
// As intValue, over 64 bits.
int64_t longLongValue(const Json& value);
// A number is true when not zero; a text is true when, after leading blanks and
// an optional sign and leading zeros, it starts with "Y", "y", "T", "t" or a
// digit 1 to 9. Anything else, null included, is false.
bool boolValue(const Json& value);
// Reals and the swallowed floating reads of a null answer 0.
double doubleValue(const Json& value);
// A text as it stands; a number or a flag as its decimal text; "" for anything else.
std::string stringValue(const Json& value);
// Element count of an array or object, 0 for anything else.
size_t count(const Json& value);

} // namespace VMNSNULLCategory
