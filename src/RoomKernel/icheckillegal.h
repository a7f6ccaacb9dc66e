// The illegal-word filter as the host sees it: a built-in word list the host
// fills once, and a file list loaded from the enciphered word-list file.
// Texts are GB18030 C strings. Checks may run on any thread; the file list is
// guarded by the filter's own lock, the built-in list is filled before the
// filter is handed out and only read afterwards. The object lives until the
// process ends and is never deleted through this interface.
#pragma once

#include <cstdint>

class icheckillegal {
public:
    enum { RESULT_OK = 0, RESULT_NO_MEMORY = -1, RESULT_BAD_FILE = -4 };

    // Appends every non-empty word to the built-in list. 0, or -1 when memory
    // runs out (the words added so far stay).
    virtual int32_t AddWords(const char* const* apWords, int32_t aiCount) = 0;
    // Reads and checks the word-list file and replaces the file list with its
    // words. 0 when loaded; -4 when the file is missing, empty or invalid, the
    // file list then keeping its earlier words and the file being deleted when
    // abDeleteInvalid says so (a downloaded copy, never the app's own); -1 when
    // memory runs out.
    virtual int32_t LoadWordFile(const char* apPath, bool abDeleteInvalid) = 0;
    // True when no word of the file list occurs in the text.
    virtual bool CheckFileWords(const char* apText) = 0;
    // True when no word of the built-in list occurs in the text (also when the
    // list is empty).
    virtual bool CheckMemWords(const char* apText) = 0;

protected:
    ~icheckillegal() = default;
};

// A new filter with both lists empty, or null when memory runs out.
icheckillegal* CreateCheckIllegalWord();
// Frees a filter made by CreateCheckIllegalWord (the app's own filter is never
// freed; this serves owners with a shorter life, such as tests).
void DestroyCheckIllegalWord(icheckillegal* apFilter);
