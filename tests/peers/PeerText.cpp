/*
 * Converts a whole string in one iconv call, with a converter opened and closed each time.
 */
#include "peers/PeerText.h"

#include <iconv.h>

namespace peers {

std::optional<std::string> convertText(const std::string& text, const char* from, const char* to)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // 4 bytes per input byte plus 4, so 3 bytes get 16; if more is needed, iconv fails and nothing
    // is returned.
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace peers
