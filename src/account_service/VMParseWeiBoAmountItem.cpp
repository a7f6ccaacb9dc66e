/*
 * Keeps the user name and password found in an XML answer and ignores its other elements.
 */
#include "account_service/VMParseWeiBoAmountItem.h"

void VMParseWeiBoAmountItem::foundCharacters(const std::string& wholeText)
{
    const auto& element = elementName();
    if (!element)
        return;
    if (*element == "user_id")
        userName = wholeText;
    else if (*element == "password")
        password = wholeText;
}
