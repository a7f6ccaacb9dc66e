// Fuzz target of the ".mdm" song reader behind the song stage, with the
// queries the lyric writer makes on a song that loaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "karaoke/engine/CSongStage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSongStage stage;
    if (!stage.LoadSong(data, int32_t(size)))
        return 0;
    std::string text;
    ElementInfo info;
    for (int32_t i = 0; i < stage.GetSentenceCount(); ++i) {
        const int32_t id = stage.GetSentenceId(i);
        if (!stage.GetElementInfo(id, info))
            continue;
        stage.GetElementText(id, text);
        for (int32_t word = info.firstChild; word <= info.lastChild; ++word) {
            ElementInfo wordInfo;
            stage.GetElementInfo(word, wordInfo);
            stage.GetElementText(word, text);
        }
    }
    for (float t = 0; t < 4.0f; t += 0.25f)
        stage.Update(t);
    return 0;
}
