// Fuzz target of the song search's reply decoding: Base64, AES-256-CBC and
// JSON to song records. An even first byte takes the rest as the reply body;
// an odd one takes it as the deciphered JSON text and enciphers it first, so
// the record reader behind the cipher meets the fuzzer's own documents.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "karaoke/search/XXGeciDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        for (const auto& song : XXGeciDecoder::musicListWithData(rest))
            (void)song->musicurl();
        return 0;
    }
    static const std::string key = XXGeciDecoder::key();
    static const std::vector<uint8_t> iv = XXGeciDecoder::initialisationVector();
    const auto cipher = XXGeciDecoder::AES256EncryptWithKey(key, rest, iv);
    if (!cipher)
        return 0;
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < cipher->size(); i += 3) {
        uint32_t v = uint32_t((*cipher)[i]) << 16;
        const size_t n = std::min<size_t>(3, cipher->size() - i);
        if (n > 1)
            v |= uint32_t((*cipher)[i + 1]) << 8;
        if (n > 2)
            v |= (*cipher)[i + 2];
        for (size_t k = 0; k < 4; ++k)
            text += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    const std::vector<uint8_t> body(text.begin(), text.end());
    for (const auto& song : XXGeciDecoder::musicListWithData(body)) {
        (void)song->songurl();
        (void)song->dat();
    }
    return 0;
}
