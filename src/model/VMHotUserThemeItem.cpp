/*
 * Holds a theme's identity and display order, archives them, and compares themes by that order.
 * updateLocalSort takes the order from a saved list, so call it before sorting with
 * sortWithDispOrder if the saved order is to count.
 */
#include "model/VMHotUserThemeItem.h"

#include "foundation/VMUitily.h"
#include "model/VMHotUserItem.h"
#include "platform/Log.h"

namespace {
const bool registeredVMHotUserThemeItem = (platform::registerClass<VMHotUserThemeItem>("VMHotUserThemeItem"), true);
}

VMHotUserThemeItem::VMHotUserThemeItem()
{
    // Only sets room aside: both lists start empty and can grow past ten.
    hotUserList.reserve(10);
    themeList.reserve(10);
}

std::shared_ptr<VMHotUserThemeItem> VMHotUserThemeItem::copy() const
{
    auto theme = std::make_shared<VMHotUserThemeItem>();
    theme->hotUserThemeId = hotUserThemeId;
    theme->hotUserThemeName = hotUserThemeName;
    theme->dispOrder = dispOrder;
    return theme;
}

void VMHotUserThemeItem::updateLocalSort()
{
    // A keyed archive holds no dictionary of objects: the saved themes are an
    // object list, each found by its archived id.
    auto saved = VMUitily::defaultUitily().localListWithFileName<VMHotUserThemeItem>("HOTUSERTHEMEITEM");
    // With nothing saved, the current order stays and no warning is logged.
    if (!saved || saved->empty())
        return;
    for (const auto& theme : *saved) {
        // The first saved theme with this id wins, even if a later one has it too.
        if (theme->hotUserThemeId == hotUserThemeId) {
            dispOrder = theme->dispOrder;
            return;
        }
    }
    VLOG_WARN("error item＝nil");
}

int VMHotUserThemeItem::sortWithDispOrder(const VMHotUserThemeItem& other) const
{
    // Compares instead of subtracting, which could overflow. An order of 3 against 1 gives 1, so
    // smaller orders come first in an ascending sort.
    if (other.dispOrder < dispOrder)
        return 1;
    if (other.dispOrder > dispOrder)
        return -1;
    return 0;
}

void VMHotUserThemeItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    // The anchor lists and hotUserThemeType are not archived; decoding leaves them as the object
    // already had them.
    coder.encodeInt32("dispOrder", dispOrder);
    coder.encodeString("hotUserThemeId", hotUserThemeId);
    coder.encodeString("hotUserThemeName", hotUserThemeName);
    coder.encodeInt32("hotUserThemeNum", hotUserThemeNum);
}

void VMHotUserThemeItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    (void)registeredVMHotUserThemeItem;
    dispOrder = coder.decodeInt32("dispOrder");
    hotUserThemeId = coder.decodeString("hotUserThemeId");
    hotUserThemeName = coder.decodeString("hotUserThemeName");
    hotUserThemeNum = coder.decodeInt32("hotUserThemeNum");
}
