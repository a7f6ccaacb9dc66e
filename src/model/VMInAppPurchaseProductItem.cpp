/*
 * Fills a recharge tier from its texts and extracts the whole number at the start of such a text.
 */
#include "model/VMInAppPurchaseProductItem.h"

#include <charconv>

VMInAppPurchaseProductItem::VMInAppPurchaseProductItem(std::string proIdentifier_, std::string proName_,
                                                       std::string proMoney_, std::string proKPoint_,
                                                       std::string proDescribtion_, std::string proUrl_,
                                                       int32_t clientProID_)
    : proIdentifier(std::move(proIdentifier_))
    , proName(std::move(proName_))
    , proMoney(std::move(proMoney_))
    , proKPoint(std::move(proKPoint_))
    , proDescribtion(std::move(proDescribtion_))
    , proUrl(std::move(proUrl_))
    , clientProID(clientProID_)
{
}

int64_t VMInAppPurchaseProductItem::leadingNumber(const std::string& text)
{
    int64_t value = 0;
    // Parsing stops at the first character that is no digit, and skips no leading space or plus
    // sign. A minus sign is accepted, so "-5元" parses as -5 and the range check below turns it
    // into 0.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && value >= 0 ? value : 0;
}
