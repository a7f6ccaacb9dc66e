// Reader of the relay settings file ("QXSocket.ini", section "Server", keys
// "IP" and "Port"), whose path the host gives in CEngineSetting. Two readers
// with the rules the file has always been read by: a lenient text reader and
// a strict number reader. A missing file, section or key gives the default.
// Any thread; the file is read afresh on each call.
#pragma once

#include <cstdint>
#include <string>

namespace cohost {

class CQXSocketIni {
public:
    // Lines of at most 254 characters; ";" starts a comment line; names and
    // values are trimmed, one pair of enclosing quotes is removed, section and
    // key names compare without regard to case; at most 63 characters kept.
    static std::string ReadText(const std::string& astrPath, const char* apSection, const char* apKey,
                                const std::string& astrDefault);
    // The section line must be exactly "[Section]" at the line start and the
    // key line must start with "Key="; decimal, 0x hexadecimal or leading-zero
    // octal. 0, an empty value or a value that is no number gives the default.
    static unsigned long ReadNumber(const std::string& astrPath, const char* apSection, const char* apKey,
                                    unsigned long aulDefault);

    // The relay endpoint: "IP" (default: the engine setting's relay host) and
    // "Port" (aiDefaultPort when absent or not a valid port).
    static std::string RelayHost();
    static uint16_t RelayPort(uint16_t ausDefaultPort);
};

} // namespace cohost
