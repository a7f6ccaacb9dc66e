// Fuzz target of the illegal-word filter's outside inputs: the downloaded
// word-list file (read, deciphered and checked; its words then matched
// against a chat line) and the matching itself over any word and text bytes,
// as chat lines from other users reach it. The first byte picks the input:
// 0 a word-list file, 1 a word and a text split at the first NUL byte.
#include "RoomKernel/CCheckIllegalWord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    if (data[0] % 2 == 0) {
        std::vector<std::string> words;
        if (CCheckIllegalWord::ParseWordFile(rest, length, words)) {
            // "Hello 你好" in GB18030, padded as a sender might pad a word.
            static const char kLine[] = "Hello \xC4\xE3 a \xBA\xC3 world";
            for (const auto& word : words) {
                (void)CCheckIllegalWord::MatchWord(word.c_str(), kLine);
                (void)CCheckIllegalWord::MatchWord(word.c_str(), word.c_str());
            }
        }
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(rest), length);
    const size_t cut = bytes.find('\0');
    const std::string word = bytes.substr(0, cut);
    const std::string text = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
    (void)CCheckIllegalWord::MatchWord(word.c_str(), text.c_str());
    (void)CCheckIllegalWord::MatchWord(text.c_str(), word.c_str());
    return 0;
}
