/*
 * Formats the price with ICU into a UTF-16 buffer, converts that to UTF-8, and drops to a plain
 * two-decimal number as soon as one step does not succeed.
 */
#include "payment/SKProductLocalizedPrice.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <memory>

namespace SKProductLocalizedPrice {

std::string localizedPrice(const platform::SKProduct& product)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_CURRENCY, nullptr, 0, product.priceLocale.c_str(), nullptr, &status), &unum_close);
    if (U_SUCCESS(status) && format) {
        UChar units[64];
        const int32_t length = unum_formatDouble(format.get(), product.price, units, 64, nullptr, &status);
        char text[256];
        int32_t written = 0;
        // ICU reports 64 units exactly as a mere warning, so the length test is what sends that
        // case to the plain number.
        if (U_SUCCESS(status) && length < 64)
            u_strToUTF8(text, sizeof text, &written, units, length, &status);
        if (U_SUCCESS(status) && written < static_cast<int32_t>(sizeof text))
            return std::string(text, static_cast<size_t>(written));
    }
    char plain[64];
    std::snprintf(plain, sizeof plain, "%.2f", product.price);
    return plain;
}

} // namespace SKProductLocalizedPrice
