// Lyric files as a deployment would serve them, made by the tests: a text
// enciphered with the lyric cipher behind its LE32 length.
#pragma once

#include "karaoke/lyrics/DES.h"
#include "karaoke/lyrics/LyricKeys.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lyric_files {

// `trailing` stray bytes follow the blocks; the key is the deployment's
// lyric key unless given.
inline std::vector<uint8_t> image(const std::string& plain, int32_t length, size_t trailing = 0,
                                  std::string key = LyricKeys::lyricKey())
{
    std::vector<uint8_t> blocks((plain.size() + 7) / 8 * 8);
    if (!plain.empty())
        DES().Crypt(blocks.data(), reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                    reinterpret_cast<const uint8_t*>(key.data()), key.size(), DES::ENCRYPT);
    std::vector<uint8_t> out = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                                uint8_t(uint32_t(length) >> 24)};
    out.insert(out.end(), blocks.begin(), blocks.end());
    out.insert(out.end(), trailing, 0xAB);
    return out;
}

inline std::vector<uint8_t> image(const std::string& plain)
{
    return image(plain, int32_t(plain.size()));
}

inline void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

} // namespace lyric_files
