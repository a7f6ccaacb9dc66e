// Text from outside (a server's message, a name, a file's words) cut to what
// a person reads at a glance before a toast, an alert or a label measures it:
// laying out a text costs in proportion to its length, and a message of
// megabytes without a break point costs seconds and gigabytes in the layout.
// Pure function; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The text's first `characters` characters (code points) and first `lines`
// lines, with "…" in place of the rest when anything was cut. The cut falls
// between graphemes (a letter and its marks, an emoji sequence, a flag stay
// whole), unless the text up to it is a single grapheme. Reads no more
// of the text than it keeps, whatever its length; invalid UTF-8 passes as it
// is (the layout replaces it).
std::string readableText(std::string_view text, size_t characters, size_t lines);

} // namespace platform
