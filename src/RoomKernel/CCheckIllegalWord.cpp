/*
 * Looks for listed words in text, with one list added in memory and another loaded from an
 * enciphered, checksummed file. A load parses into a local list and swaps it in under m_oFileMutex
 * once the whole file has proved valid, so checks see the old list or the new one. Both checks go
 * through ContainsAny to MatchWord, which ignores ASCII case and tolerates some filler between
 * characters.
 */
#include "RoomKernel/CCheckIllegalWord.h"

#include "RoomKernel/base/pack/CByteStream.h"
#include "RoomKernel/base/pack/NetPack/CBlowfish.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// The word-list file is enciphered like the room-server bodies; one cipher,
// keyed on first use, serves every load.
const CBlowfish& WordFileCipher()
{
    static const CBlowfish cipher;
    return cipher;
}

bool IsAscii(unsigned char c) { return c < 0x80; }

// Bytes of the GB18030 character at p: one for an ASCII byte, two for
// anything else (a four-byte sequence counts as two two-byte halves). A lead
// byte right before the terminator counts as one so nothing reads past it.
size_t CharLen(const unsigned char* p)
{
    if (IsAscii(p[0]) || p[1] == 0)
        return 1;
    return 2;
}

unsigned char FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

unsigned char SwapCase(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 'A');
    return c;
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// First place at or after apFrom where the aiLen bytes of apNeedle occur.
const unsigned char* FindBytes(const unsigned char* apFrom, const unsigned char* apNeedle, size_t aiLen)
{
    const char* p = reinterpret_cast<const char*>(apFrom);
    while ((p = std::strchr(p, static_cast<char>(apNeedle[0]))) != nullptr) {
        const auto* at = reinterpret_cast<const unsigned char*>(p);
        size_t i = 1;
        // A terminator in the text stops this loop, since CharLen gives two bytes only when the
        // needle's second byte is not zero.
        while (i < aiLen && at[i] == apNeedle[i])
            ++i;
        if (i == aiLen)
            return at;
        ++p;
    }
    return nullptr;
}

// Whether the found place r begins a character, judged from apStart (the
// place the search began) by walking back over two-byte characters.
bool IsAligned(const unsigned char* apStart, const unsigned char* r)
{
    if (r == apStart || IsAscii(r[-1]))
        return true;
    // In a run of two-byte characters a match at an odd offset straddles two of them. From a start
    // with four high bytes, offset 3 steps back to 1 and is refused, while offset 4 steps back to
    // 2 and is accepted.
    const unsigned char* p = r;
    for (;;) {
        const ptrdiff_t distance = p - apStart;
        if (distance == 0)
            return true;
        if (distance == 1)
            return false;
        if (distance == 2)
            return !IsAscii(apStart[0]);
        p -= 2;
        if (IsAscii(p[-1]))
            return true;
    }
}

} // namespace

icheckillegal* CreateCheckIllegalWord()
{
    // Answers null instead of throwing when the object cannot be allocated.
    return new (std::nothrow) CCheckIllegalWord();
}

void DestroyCheckIllegalWord(icheckillegal* apFilter)
{
    // The cast means the pointer must come from CreateCheckIllegalWord; null is allowed and does
    // nothing.
    delete static_cast<CCheckIllegalWord*>(apFilter);
}

// Appends to the list and skips null or empty entries. When memory runs out, words already added
// stay. m_vecMemWords has no lock here or in CheckMemWords, so the two must not overlap.
int32_t CCheckIllegalWord::AddWords(const char* const* apWords, int32_t aiCount)
{
    if (!apWords)
        return RESULT_OK;
    try {
        for (int32_t i = 0; i < aiCount; ++i)
            if (apWords[i] && apWords[i][0])
                m_vecMemWords.emplace_back(apWords[i]);
    } catch (const std::bad_alloc&) {
        return RESULT_NO_MEMORY;
    }
    return RESULT_OK;
}

// The file holds a header byte, a count, then for each word a kind, a length and the enciphered
// bytes, and a checksum at the end. On false aWords may be partly filled, so the caller must
// discard it.
bool CCheckIllegalWord::ParseWordFile(const uint8_t* apData, size_t aiLen, std::vector<std::string>& aWords)
{
    // The stream takes its length as an int32_t, so anything larger is refused before the cast.
    if (!apData || aiLen == 0 || aiLen > 0x7FFFFFFF)
        return false;
    CByteStream stream(apData, static_cast<int32_t>(aiLen));

    uint8_t header = 0;
    int32_t count = 0;
    if (stream.Serialize(header) != 1 || stream.Serialize(count) != 1)
        return false;
    // Unsigned, so that the running sum wraps in a defined way.
    uint32_t sum = header + static_cast<uint32_t>(count);

    std::vector<uint8_t> enciphered;
    std::vector<uint8_t> plain;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t kind = 0;
        uint16_t length = 0;
        if (stream.Serialize(kind) != 1 || stream.Serialize(length) != 1 || length == 0)
            return false;
        enciphered.resize(length);
        if (stream.Raw(enciphered.data(), length) != 1)
            return false;
        plain.resize(length);
        uint16_t plainLength = 0;
        if (WordFileCipher().Decrypt(enciphered.data(), length, plain.data(), plain.size(), plainLength) != 1)
            return false;
        sum += kind;
        // The enciphered bytes are summed as signed values: 0xFF subtracts 1 and 0x80 subtracts
        // 128, modulo 2^32.
        for (const uint8_t byte : enciphered)
            sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
        // Words of other kinds are not kept, but they are still read, deciphered and summed, or
        // the checksum would not match.
        if (kind == WORD_KIND_ILLEGAL) {
            const auto* begin = reinterpret_cast<const char*>(plain.data());
            // The word ends at the first zero byte of the deciphered text, or at plainLength if
            // there is none.
            aWords.emplace_back(begin, strnlen(begin, plainLength));
        }
    }
    int32_t stored = 0;
    if (stream.Serialize(stored) != 1)
        return false;
    return static_cast<uint32_t>(stored) == sum;
}

int32_t CCheckIllegalWord::LoadWordFile(const char* apPath, bool abDeleteInvalid)
{
    if (!apPath)
        return RESULT_BAD_FILE;
    std::vector<std::string> words;
    bool valid = false;
    try {
        std::vector<uint8_t> data;
        if (FILE* file = std::fopen(apPath, "rb")) {
            if (std::fseek(file, 0, SEEK_END) == 0) {
                const long size = std::ftell(file);
                if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
                    data.resize(static_cast<size_t>(size));
                    // A short read empties the data, which ParseWordFile then refuses like an
                    // empty file.
                    if (std::fread(data.data(), 1, data.size(), file) != data.size())
                        data.clear();
                }
            }
            std::fclose(file);
        }
        valid = ParseWordFile(data.data(), data.size(), words);
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the file, so it is not deleted here even when
        // abDeleteInvalid is set.
        return RESULT_NO_MEMORY;
    }
    if (!valid) {
        if (abDeleteInvalid)
            ::unlink(apPath);
        return RESULT_BAD_FILE;
    }
    CAutoLock lock(m_oFileMutex);
    // The swap keeps the lock short: the old list ends up in words and is freed after the lock has
    // been released.
    m_vecFileWords.swap(words);
    return RESULT_OK;
}

bool CCheckIllegalWord::CheckFileWords(const char* apText)
{
    // Held for the whole scan, because a load could otherwise swap the list while it is being
    // walked.
    CAutoLock lock(m_oFileMutex);
    return !ContainsAny(m_vecFileWords, apText);
}

bool CCheckIllegalWord::CheckMemWords(const char* apText)
{
    return !ContainsAny(m_vecMemWords, apText);
}

bool CCheckIllegalWord::ContainsAny(const std::vector<std::string>& aWords, const char* apText)
{
    for (const auto& word : aWords)
        if (MatchWord(word.c_str(), apText))
            return true;
    return false;
}

bool CCheckIllegalWord::MatchWord(const char* apWord, const char* apText)
{
    if (!apWord || !apWord[0] || !apText || !apText[0])
        return false;
    const auto* word = reinterpret_cast<const unsigned char*>(apWord);
    const auto* start = reinterpret_cast<const unsigned char*>(apText);

    for (;;) {
        if (!*start)
            return false;
        // The word's first character, found as plain bytes (an ASCII letter
        // also with its case swapped).
        const size_t firstLen = CharLen(word);
        const unsigned char* found = FindBytes(start, word, firstLen);
        if (!found && firstLen == 1 && IsAsciiLetter(word[0])) {
            const unsigned char swapped = SwapCase(word[0]);
            found = FindBytes(start, &swapped, 1);
        }
        if (!found || !IsAligned(start, found))
            return false;

        // text already lies past the found character, so a restart from it moves forward and the
        // loop ends.
        const unsigned char* text = found + firstLen;
        const unsigned char* next = word + firstLen;
        bool failed = false;
        while (*next) {
            const size_t len = CharLen(next);
            if (len == 2) {
                // Up to five printable ASCII characters may stand before a two-byte character of
                // the word. Two such characters with "**" between them still match, with six
                // asterisks they do not. The range leaves out the terminator, so the skip stops at
                // the end of the text.
                for (int skipped = 0; skipped < 5 && *text >= 0x20 && *text <= 0x7E; ++skipped)
                    ++text;
            }
            for (size_t i = 0; i < len; ++i) {
                // The text ended before the word did, so there is no match.
                if (!text[i])
                    return false;
                if (FoldCase(text[i]) != FoldCase(next[i])) {
                    failed = true;
                    break;
                }
            }
            if (failed)
                break;
            text += len;
            next += len;
        }
        if (!failed)
            return true;
        // Start again where the comparison failed.
        start = text;
    }
}
