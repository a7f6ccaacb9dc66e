/*
 * Keeps a failed operation's name with its status, and turns the status into log text as a
 * four-character code, a decimal or hex.
 */
#include "karaoke/player/CAXException.h"

#include "platform/Log.h"

#include <cctype>
#include <cstdio>
#include <cstring>

CAXException::CAXException(const char* operation, int32_t error)
    : mError(error)
{
    // A longer name is cut at 255 characters, and a null one becomes empty text.
    std::snprintf(mOperation, sizeof mOperation, "%s", operation ? operation : "");
}

std::string CAXException::FormatError(int32_t error)
{
    const uint32_t bits = uint32_t(error);
    char chars[4];
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        // High byte first: 0x7768743f reads as 'wht?', while -50 has unprintable bytes and is
        // logged as a number.
        chars[i] = char(bits >> (24 - 8 * i));
        printable = printable && std::isprint(static_cast<unsigned char>(chars[i]));
    }
    char text[20];
    if (printable)
        std::snprintf(text, sizeof text, "'%c%c%c%c'", chars[0], chars[1], chars[2], chars[3]);
    else if (error > -200000 && error < 200000)
        std::snprintf(text, sizeof text, "%d", int(error));
    else
        std::snprintf(text, sizeof text, "0x%x", unsigned(error));
    return text;
}

void CAXException::Log() const
{
    VLOG_ERROR("Error: %s (%s)", mOperation, FormatError(mError).c_str());
}
