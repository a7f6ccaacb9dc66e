/*
 * Builds an app entry from the string attributes of an XML element and formats it as text.
 */
#include "model/VMRecommentAppItem.h"

#include "foundation/VMNSNULLCategory.h"

namespace {

// A missing attribute gives 0; a present one is wrapped as a JSON string, the form in which it is
// handed to the converter.
int64_t attributeInteger(const std::map<std::string, std::string>& attributes, const char* key)
{
    auto it = attributes.find(key);
    return it == attributes.end() ? 0 : VMNSNULLCategory::longLongValue(nlohmann::json(it->second));
}

const std::string& orNull(const std::optional<std::string>& text)
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::string null = "(null)";
    return text ? *text : null;
}

} // namespace

VMRecommentAppItem::VMRecommentAppItem(const std::map<std::string, std::string>& attributes)
    : ID(attributeInteger(attributes, "id"))
    , ascIndex(attributeInteger(attributes, "asc"))
{
}

std::string VMRecommentAppItem::description() const
{
    return "VMRecommentAppItem:/nID-" + std::to_string(ID) + "/nascIndex-" + std::to_string(ascIndex) + "\nname-" +
           orNull(name) + "/npicUrl-" + orNull(picUrl) + "/ndownUrl-" + orNull(downUrl) + "/nintro-" +
           orNull(introducion);
}
