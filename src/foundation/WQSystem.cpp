/*
 * Reads two entries of the main bundle's Info dictionary on each call; a version that is missing
 * or no string gives nullopt, a missing channel an empty string.
 */
#include "foundation/WQSystem.h"

#include "foundation/VMNSNULLCategory.h"
#include "platform/Bundle.h"

std::optional<std::string> WQSystem::appVersion()
{
    const auto& info = platform::Bundle::main().infoDictionary();
    const auto it = info.find("CFBundleShortVersionString");
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::string WQSystem::channel()
{
    const auto& info = platform::Bundle::main().infoDictionary();
    const auto it = info.find("QID");
    return it == info.end() ? std::string() : VMNSNULLCategory::stringValue(*it);
}
