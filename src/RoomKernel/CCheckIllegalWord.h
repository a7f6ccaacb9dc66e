// The illegal-word filter behind icheckillegal. Matching works on GB18030
// byte strings and tolerates up to five printable ASCII bytes put in front of
// a two-byte character of a word, so "fa 5 ke" style padding does not hide a
// word. Characters are measured by the filter itself, never through the C
// locale, so checks on several threads do not disturb each other or the
// process. Any thread.
#pragma once

#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"
#include "RoomKernel/icheckillegal.h"

#include <cstdint>
#include <string>
#include <vector>

class CCheckIllegalWord final : public icheckillegal {
public:
    enum { WORD_KIND_ILLEGAL = 5 };

    CCheckIllegalWord() = default;
    ~CCheckIllegalWord() = default;

    int32_t AddWords(const char* const* apWords, int32_t aiCount) override;
    int32_t LoadWordFile(const char* apPath, bool abDeleteInvalid) override;
    bool CheckFileWords(const char* apText) override;
    bool CheckMemWords(const char* apText) override;

    // Parses a word-list file's bytes: the words of kind 5 in file order, or
    // false when the file is invalid (a field past the end, a body that does
    // not decipher, a checksum that differs).
    static bool ParseWordFile(const uint8_t* apData, size_t aiLen, std::vector<std::string>& aWords);

    // Whether the word occurs in the text by the filter's matching rules.
    static bool MatchWord(const char* apWord, const char* apText);

private:
    static bool ContainsAny(const std::vector<std::string>& aWords, const char* apText);

    std::vector<std::string> m_vecMemWords;   // filled by AddWords before use, then read only
    std::vector<std::string> m_vecFileWords;  // guarded by m_oFileMutex
    CRecursiveMutex m_oFileMutex;
};
