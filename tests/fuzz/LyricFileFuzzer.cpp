// Fuzz target of the ".rar" lyric file reader: bytes to time-tagged text.
// An even first byte takes the rest as the file; an odd one takes it as the
// deciphered text and enciphers it first, so the XML reader behind the cipher
// meets the fuzzer's own documents.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "karaoke/lyrics/DES.h"
#include "karaoke/lyrics/LyricKeys.h"
#include "karaoke/lyrics/SongDownloadManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string key = LyricKeys::lyricKey();
    static const DES des;
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        (void)SongDownloadManager::getXMLDataFromImage(rest, key);
        return 0;
    }
    std::vector<uint8_t> image(4 + (rest.size() + 7) / 8 * 8);
    const uint32_t length = uint32_t(rest.size());
    for (int i = 0; i < 4; ++i)
        image[size_t(i)] = uint8_t(length >> (8 * i));
    if (!rest.empty())
        des.Crypt(image.data() + 4, rest.data(), rest.size(), reinterpret_cast<const uint8_t*>(key.data()), 8,
                  DES::ENCRYPT);
    (void)SongDownloadManager::getXMLDataFromImage(image, key);
    return 0;
}
