/*
 * Reads loosely typed JSON values as plain scalars: each reader switches on the stored type, and
 * types it does not handle fall to a zero, false or empty answer. Integer texts go through one
 * saturating parser and reals bound for integers through one saturating cast, so neither can
 * overflow.
 */
#include "foundation/VMNSNULLCategory.h"

#include <cmath>
#include <limits>

namespace VMNSNULLCategory {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Leading decimal integer of a text, held to [lo, hi].
int64_t leadingInteger(std::string_view text, int64_t lo, int64_t hi)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so the lowest value fits.
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // The test runs before the multiplication, since signed overflow is undefined. Division
        // cuts toward zero: with value -922337203685477580 a digit 8 still fits and gives the
        // 64-bit minimum, while a 9 makes the limit -922337203685477579 and saturates.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? lo : hi;
    if (!negative) {
        // The comparison stays on the negative side because the 64-bit minimum has no positive
        // counterpart; past it the negation cannot overflow. With the 32-bit limits, "3000000000"
        // answers 2147483647.
        if (value < -hi)
            return hi;
        return -value;
    }
    return value < lo ? lo : value;
}

template <typename T>
T realToInteger(double real)
{
    if (std::isnan(real))
        return 0;
    // The 64-bit maximum rounds up to 2^63 as a double, which no longer fits, so the equal case
    // must be caught here; the cast below would be undefined for it.
    if (real >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (real <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(real);
}

} // namespace

int32_t intValue(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        // Going through unsigned keeps the low 32 bits: 4294967297 becomes 1 and 2147483648
        // becomes -2147483648.
        return static_cast<int32_t>(static_cast<uint32_t>(value.get<int64_t>()));
    case Json::value_t::number_unsigned:
        return static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
    case Json::value_t::number_float:
        return realToInteger<int32_t>(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::string:
        return static_cast<int32_t>(leadingInteger(value.get_ref<const std::string&>(),
                                                   std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
    default:
        return 0;
    }
}

int64_t longLongValue(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<int64_t>();
    case Json::value_t::number_unsigned:
        // A value above the signed maximum wraps: 18446744073709551615 becomes -1.
        return static_cast<int64_t>(value.get<uint64_t>());
    case Json::value_t::number_float:
        return realToInteger<int64_t>(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::string:
        return leadingInteger(value.get_ref<const std::string&>(),
                              std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<int64_t>::max());
    default:
        return 0;
    }
}

bool boolValue(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<uint64_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // Blanks, one sign and zeros are stepped over in that order: " -007" reaches "7" and is
        // true, "000" runs out and is false, and "0.5" stops at the point and is false.
        size_t i = 0;
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        while (i < text.size() && text[i] == '0')
            ++i;
        if (i >= text.size())
            return false;
        const char c = text[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
        return false;
    }
}

double doubleValue(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::boolean:
        return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        try {
            size_t used = 0;
            // The leading number counts and trailing text is ignored: "1.5x" gives 1.5. A text
            // without a number, or one beyond the range such as "1e999", throws and answers 0.
            return std::stod(text, &used);
        } catch (...) {
            return 0.0;
        }
    }
    default:
        return 0.0;
    }
}

std::string stringValue(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return value.get<std::string>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value.dump();
    case Json::value_t::boolean:
        return value.get<bool>() ? "1" : "0";
    default:
        return {};
    }
}

size_t count(const Json& value)
{
    // size() of a plain JSON scalar is 1, so the type is tested first.
    return value.is_array() || value.is_object() ? value.size() : 0;
}

} // namespace VMNSNULLCategory
