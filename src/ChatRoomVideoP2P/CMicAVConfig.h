// The room's mic configuration text ("av_property" of the room service):
// the groups "{m...}" that describe the room's mics, their count and the
// big-video flag. Pure parsing; the chat-room video object owns one and calls
// it under no lock of its own (callers serialise).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cohost {

class CMicAVConfig {
public:
    // Longest text kept after its first "{m"; the rest is not read.
    static constexpr size_t MAX_CONFIG_LENGTH = 1024;

    // A null text answers 0 and leaves the outputs alone. Spaces are ignored.
    // Without "{m": count 0, big 0, answer 0. Otherwise the groups are read
    // and the mic count is the sum over them of the commas before the group's
    // first ";" plus one; big is 0 when the text holds "big=0", else 1.
    int32_t InitAVConfigParam(const char* apText, uint32_t* apMicCount, uint8_t* apBigVideo);

    bool IsParsed() const { return mbParsed; }
    const std::vector<std::string>& GetGroups() const { return mvecGroups; }
    uint32_t GetMicNum() const { return muMicCount; }
    void Clear();

private:
    std::string mstrConfig;  // the text from its first "{m" on
    bool mbParsed = false;
    std::vector<std::string> mvecGroups;
    uint32_t muGroupCount = 0;
    uint32_t muMicCount = 0;
};

} // namespace cohost
