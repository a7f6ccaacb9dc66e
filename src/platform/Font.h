// A font as the screens name it: a family (or a font file), a size in points
// and bold, and the face file it resolves to through fontconfig. Font is a
// plain value; resolveFont may be called from any thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

struct Font {
    // Empty: the system font, a face that covers Chinese as well as Latin.
    // A family that is not installed falls back to fontconfig's nearest match.
    std::string family;
    // When set, the first face of this file is used and the family is ignored.
    std::filesystem::path file;
    // One point is one pixel (scale factor 1).
    double pointSize = 17;
    bool bold = false;
    // Extra weight between regular (0) and bold (1), as the platform's
    // weighted system font takes it; bold wins when set.
    double weight = 0;

    static Font systemFont(double pointSize) { return Font{{}, {}, pointSize, false, 0}; }
    static Font boldSystemFont(double pointSize) { return Font{{}, {}, pointSize, true, 0}; }
    static Font named(std::string family, double pointSize) { return Font{std::move(family), {}, pointSize, false, 0}; }
    bool operator==(const Font&) const = default;
};

// The face a font resolves to. A bold font whose family has no bold face is
// drawn (and measured) emboldened from the regular one.
struct FontFace {
    std::filesystem::path file;
    int index = 0;
    bool syntheticBold = false;
};

// No usable font file: the message says what is missing.
class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws FontError when fontconfig finds no font (or, for the system font,
// none that covers Chinese), or when the given file does not exist.
FontFace resolveFont(const Font& font);

} // namespace platform
