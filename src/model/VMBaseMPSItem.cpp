/*
 * Fills the message from its XML elements. Which elements count depends on mpsType, so msg_type
 * has to come before them in the document; a value met earlier is ignored.
 */
#include "model/VMBaseMPSItem.h"

#include "foundation/VMNSNULLCategory.h"

VMBaseMPSItem::VMBaseMPSItem(std::string data)
    : VMBaseItem(std::move(data))
{
}

void VMBaseMPSItem::foundCharacters(const std::string& text)
{
    if (!elementName())
        return;
    const std::string& element = *elementName();
    nlohmann::json value(text);
    if (element == "msg_type") {
        int32_t type = VMNSNULLCategory::intValue(value);
        // A number outside 0 to 5 leaves the former type in place.
        if (type >= 0 && type <= 5)
            mpsType = type;
    } else if (mpsType == 2 && element == "msg_text") {
        messageText = text;
    } else if (mpsType == 5 && element == "Gain_Amount") {
        values = VMNSNULLCategory::longLongValue(value);
    } else if (mpsType == 4 && element == "src_id") {
        userID = VMNSNULLCategory::longLongValue(value);
    } else if (mpsType == 4 && element == "gain_value") {
        values = VMNSNULLCategory::longLongValue(value);
    }
}
