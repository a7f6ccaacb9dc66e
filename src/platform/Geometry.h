// Plain geometry values in points, shared by the text measuring and, later,
// the UI kit. Value types; any thread.
#pragma once

namespace platform {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

} // namespace platform
