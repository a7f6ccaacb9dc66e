// Bundle pictures by name: through the named-image cache ("<name>.png"), or
// read afresh from a file of a given type, optionally made stretchable.
// Main thread only (the named-image cache is the kit's).
#pragma once

#include "platform/ui/UIImage.h"

#include <string_view>

namespace VMImageCategory {

// Nothing for an empty name, without touching the bundle.
ui::UIImagePtr imageWithName(std::string_view name);
// "<name>.<type>" of the bundle, not cached; nothing when either is empty or
// the file does not exist or cannot be read.
ui::UIImagePtr imageWithNameType(std::string_view name, std::string_view type);
// The same, made stretchable with the given caps.
ui::UIImagePtr imageWithNameTypeLiftCapWidth(std::string_view name, std::string_view type, int leftCapWidth,
                                             int topCapHeight);

} // namespace VMImageCategory
