#include "platform/Font.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// A character every face meant for this app's texts must have (中).
constexpr FcChar32 kChineseProbe = 0x4E2D;

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

FontFace matchFamily(const std::string& family, bool bold)
{
    if (!FcInit())
        throw FontError("fontconfig could not be initialised");

    PatternPtr pattern(FcPatternCreate());
    if (!pattern)
        throw FontError("fontconfig: out of memory");
    const bool systemFont = family.empty();
    if (systemFont) {
        // The charset outranks the family in fontconfig's matching, so this
        // picks a face with Chinese even where a Latin-only sans is preferred.
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcCharSet* charset = FcCharSetCreate();
        FcCharSetAddChar(charset, kChineseProbe);
        FcPatternAddCharSet(pattern.get(), FC_CHARSET, charset);
        FcCharSetDestroy(charset);
        FcLangSet* langs = FcLangSetCreate();
        FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
        FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
        FcLangSetDestroy(langs);
    } else {
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    }
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        throw FontError("no font found for \"" + (systemFont ? std::string("system font") : family)
                        + "\": install a font package such as fonts-wqy-microhei");

    if (systemFont) {
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &charset) != FcResultMatch
            || !FcCharSetHasChar(charset, kChineseProbe))
            throw FontError("no installed font covers Chinese (fontconfig offered \""
                            + std::string(reinterpret_cast<const char*>(file))
                            + "\"): install a font package such as fonts-wqy-microhei");
    }

    FontFace face;
    face.file = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch)
        face.index = index & 0xFFFF; // the high half names a named instance
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
    // Fontconfig's synthetic-bold rule marks the match emboldened and reports
    // it as bold; a face without that mark is emboldened when it is light.
    FcBool embolden = FcFalse;
    FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden);
    face.syntheticBold = bold && (embolden || weight < FC_WEIGHT_DEMIBOLD);
    return face;
}

} // namespace

FontFace resolveFont(const Font& font)
{
    if (!font.file.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(font.file, ec))
            throw FontError("font file not found: " + font.file.string());
        // Whether the face is bold is known only once it is opened.
        return FontFace{font.file, 0, false};
    }

    // Fontconfig's matching reads the whole font list; answers are kept.
    static std::mutex lock;
    static std::map<std::pair<std::string, bool>, FontFace> resolved;
    std::lock_guard guard(lock);
    auto key = std::make_pair(font.family, font.bold);
    if (auto it = resolved.find(key); it != resolved.end())
        return it->second;
    FontFace face = matchFamily(font.family, font.bold);
    resolved.emplace(key, face);
    return face;
}

} // namespace platform

// GCC tells of AddressSanitizer with a macro, clang (which builds the fuzz
// targets) through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_FONT_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_FONT_LEAK_CHECKED 1
#endif
#endif
#if defined(VELMORA_FONT_LEAK_CHECKED)
// Fontconfig 2.14 loses a few bytes while parsing the system configuration
// (once per process, and its frames unwind only slowly, so the whole library
// is named); leak checking would fail every program that measures text.
// libdbus keeps a read buffer of the session bus connection SDL opens for a
// desktop window past SDL_Quit, once per process, in the same way.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif
