/*
 * Guards the image loaders against empty names and missing paths, so that each function answers
 * null early; the stretchable variant builds on the plain file load.
 */
#include "platform/ui/UIImageVMImageCategory.h"

namespace VMImageCategory {

ui::UIImagePtr imageWithName(std::string_view name)
{
    if (name.empty())
        return nullptr;
    return ui::UIImage::imageNamed(name);
}

ui::UIImagePtr imageWithNameType(std::string_view name, std::string_view type)
{
    if (name.empty() || type.empty())
        return nullptr;
    auto path = ui::UIImage::bundle().pathForResource(name, type);
    if (!path)
        return nullptr;
    return ui::UIImage::imageWithContentsOfFile(path->string());
}

ui::UIImagePtr imageWithNameTypeLiftCapWidth(std::string_view name, std::string_view type, int leftCapWidth,
                                             int topCapHeight)
{
    ui::UIImagePtr image = imageWithNameType(name, type);
    // A failed load is passed on as null, because stretchable is called on the picture itself.
    return image ? image->stretchable(leftCapWidth, topCapHeight) : nullptr;
}

} // namespace VMImageCategory
