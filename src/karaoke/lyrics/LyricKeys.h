// The deployment's secrets for lyric files: the table of ten 8-character DES
// keys with the 10-character selector that picks one, and the 16-byte mask of
// obfuscated lyric text. Each comes from a distribution setting
// ("lyricKeyTable": the ten keys back to back, "lyricKeySelector",
// "lyricXorTable": 32 hex digits), else from built-in defaults. The values are
// never logged. Main thread, as the distribution settings are.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class LyricKeys {
public:
    static std::array<std::string, 10> keyTable();
    static std::string selector();
    static std::array<uint8_t, 16> xorTable();
    // The key of the table the selector picks.
    static std::string lyricKey();
};
