/*
 * Keeps a table of blocks on the control, keyed by event name, and lets the control's targets call
 * them. Attaching stores the block and adds a target for each newly named event; when it fires,
 * the target's closure passes the event value to callActionBlock, which looks the block up afresh
 * and runs it. A block can therefore be swapped in the table without touching the target, but an
 * entry and its target have to come and go together.
 */
#include "app_kit/handlers/BUIControl.h"

#include <bit>
#include <map>
#include <memory>
#include <utility>

namespace BUIControl {

namespace {

constexpr const char* kHandlersKey = "handlers";
constexpr const char* kNoName = "description";
// The target the control's own actions are kept under.
constexpr char kTarget = 0;

// In the order names are compared when read back.
const std::pair<uint32_t, const char*> kEvents[] = {
    {1, "UIControlEventTouchDown"},
    {2, "UIControlEventTouchDownRepeat"},
    {4, "UIControlEventTouchDragInside"},
    {8, "UIControlEventTouchDragOutside"},
    {16, "UIControlEventTouchDragEnter"},
    {32, "UIControlEventTouchDragExit"},
    {64, "UIControlEventTouchUpInside"},
    {128, "UIControlEventTouchUpOutside"},
    {256, "UIControlEventTouchCancel"},
    {0x1000, "UIControlEventValueChanged"},
    {0x10000, "UIControlEventEditingDidBegin"},
    {0x20000, "UIControlEventEditingChanged"},
    {0x40000, "UIControlEventEditingDidEnd"},
    {0x80000, "UIControlEventEditingDidEndOnExit"},
    {0xFFF, "UIControlEventAllTouchEvents"},
    {0xF0000, "UIControlEventAllEditingEvents"},
    {0xF000000, "UIControlEventApplicationReserved"},
    {0xF0000000, "UIControlEventSystemReserved"},
    {0xFFFFFFFF, "UIControlEventAllEvents"},
};

using Handlers = std::map<std::string, Block>;

// The table sits behind a shared pointer, so callers change the control's own table and not a
// copy. With make false, a control without a table stays untouched and the answer is null.
std::shared_ptr<Handlers> handlers(ui::UIControl& control, bool make)
{
    if (const std::any* stored = control.associatedObject(kHandlersKey))
        if (auto* table = std::any_cast<std::shared_ptr<Handlers>>(stored))
            return *table;
    if (!make)
        return nullptr;
    auto table = std::make_shared<Handlers>();
    control.setAssociatedObject(kHandlersKey, table);
    return table;
}

// Calls f for the event itself when it has a name, else for each named
// single event it holds.
template <typename F> void forEachNamed(uint32_t event, F f)
{
    if (eventName(event) != kNoName) {
        f(event);
        return;
    }
    // A single bit without a name, such as 0x200, gets nothing, and neither does 0.
    if (std::popcount(event) < 2)
        return;
    // 65 (1 + 64) has no name of its own, so f runs for 1 and then for 64. The loop ends when the
    // bit is shifted out at the top and becomes 0.
    for (uint32_t bit = 1; bit; bit <<= 1)
        if ((event & bit) && eventName(bit) != kNoName)
            f(bit);
}

} // namespace

std::string eventName(uint32_t event)
{
    // Whole values are compared, not bits, so 65 has no name although 1 and 64 do.
    for (const auto& [value, name] : kEvents)
        if (value == event)
            return name;
    return kNoName;
}

uint32_t eventWithName(const std::string& name)
{
    for (const auto& [value, known] : kEvents)
        if (name == known)
            return value;
    return 0xFFFFFFFF;
}

void handleControlEvent(ui::UIControl& control, uint32_t event, Block block)
{
    forEachNamed(event, [&](uint32_t one) {
        auto table = handlers(control, true);
        // An entry already in the table has its target, and that target will find the new block by
        // name, so only a new name needs one.
        const bool registeredBUIControl = table->count(eventName(one)) > 0;
        (*table)[eventName(one)] = block;
        // The closure carries the registered value, not the one that fired: a block kept under
        // 0xFFF is looked up as 0xFFF, whichever touch event set it off.
        if (!registeredBUIControl)
            control.addTarget(&kTarget, [one](ui::UIControl& c) { callActionBlock(c, one); }, one);
    });
}

void removeHandlerForEvent(ui::UIControl& control, uint32_t event)
{
    forEachNamed(event, [&](uint32_t one) {
        // The entry must go along with the target: if it stayed, handleControlEvent would take the
        // event as registered, add no target, and the next block would not fire.
        if (auto table = handlers(control, false))
            table->erase(eventName(one));
        control.removeTarget(&kTarget, one);
    });
}

void callActionBlock(ui::UIControl& control, uint32_t event)
{
    auto table = handlers(control, false);
    if (!table)
        return;
    auto it = table->find(eventName(event));
    // An empty block can be stored, and calling an empty std::function throws.
    if (it == table->end() || !it->second)
        return;
    // A copy: the block may replace or remove itself.
    Block block = it->second;
    block(control);
}

} // namespace BUIControl
