/*
 * Stores a package's three strings as given.
 */
#include "payment/XXProductItem.h"

// Taken by value and moved, so temporaries aren't copied.
XXProductItem::XXProductItem(std::string identifier_, std::string name_, std::string price_)
    : identifier(std::move(identifier_)), name(std::move(name_)), price(std::move(price_))
{
}
