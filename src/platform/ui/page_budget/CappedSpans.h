#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui::page_budget {

// The HTML standard's limits on the columns and rows a cell spans; litehtml
// reads the attribute with atoi and makes its grid that wide. A span is
// read as the standard reads it, from its value once the parser has decoded
// it (a character reference is a digit too), and written as plain digits,
// within the limit (and at least 1), wherever it was written otherwise.
struct CappedSpans {
    std::string tag;
    // What the cell's colspan comes to: the first one, as the parser keeps.
    size_t columns = 1;
};

CappedSpans spansCapped(std::string_view tag);

} // namespace ui::page_budget
