// The app's front of the kernel's illegal-word filter: builds the filter with
// the built-in words and the word-list file ("Word_410.qxw", a downloaded copy
// in Documents before the app's own), and answers whether a text holds an
// illegal word. One shared instance, created on first use from any thread;
// checks run on the room service's data queue and on the main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class icheckillegal;

class VMCheckIllegalManager {
public:
    static VMCheckIllegalManager& checkIllegalManager();

    // A separate filter over the current Documents and resources (the shared
    // instance is the app's one and is never destroyed; tests build their own).
    VMCheckIllegalManager();
    ~VMCheckIllegalManager();
    VMCheckIllegalManager(const VMCheckIllegalManager&) = delete;
    VMCheckIllegalManager& operator=(const VMCheckIllegalManager&) = delete;

    // The text in GB18030; nothing when it cannot be converted.
    std::optional<std::string> exchangeC(std::string_view text) const;
    // GB18030 C strings; a null text is never illegal.
    bool checkIllegalWordInMenWithC(const char* text) const;
    bool checkIllegalWordInFileWithC(const char* text) const;
    // True when the text, with its ASCII blanks removed, holds a built-in word
    // or a word of the file list.
    bool checkIllegalWordWithString(std::string_view text) const;

    // The word-list file the filter was given, if any.
    const std::optional<std::filesystem::path>& wordFile() const { return m_wordFile; }
    // The built-in words, UTF-8.
    static const char* const* builtInWords(size_t& count);

private:
    icheckillegal* m_checkIllegal = nullptr;
    std::optional<std::filesystem::path> m_wordFile;
};
