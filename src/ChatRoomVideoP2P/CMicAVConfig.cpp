#include "ChatRoomVideoP2P/CMicAVConfig.h"

#include "QXVideo/EngineLog.h"

#include <algorithm>

namespace cohost {

void CMicAVConfig::Clear()
{
    mstrConfig.clear();
    mbParsed = false;
    mvecGroups.clear();
    muGroupCount = 0;
    muMicCount = 0;
}

int32_t CMicAVConfig::InitAVConfigParam(const char* apText, uint32_t* apMicCount, uint8_t* apBigVideo)
{
    if (apText == nullptr)
        return 0;
    std::string lstrText(apText);
    lstrText.erase(std::remove(lstrText.begin(), lstrText.end(), ' '), lstrText.end());
    EngineLog("CMicAVConfig::InitAVConfigParam 音视频配置参数为 %s!\n", lstrText.c_str());

    uint8_t lbyBig = lstrText.find("big=0") != std::string::npos ? 0 : 1;
    Clear();
    const size_t lnStart = lstrText.find("{m");
    if (lnStart == std::string::npos) {
        if (apMicCount)
            *apMicCount = 0;
        if (apBigVideo)
            *apBigVideo = 0;
        return 0;
    }
    // Bounded like the fixed buffer the configuration always had.
    mstrConfig = lstrText.substr(lnStart, MAX_CONFIG_LENGTH);
    mbParsed = true;

    // Group k runs from the k-th "{" through the k-th "}". A "{" without its
    // "}" (or a "}" before it) ends the list: only whole groups are read.
    size_t lnOpen = 0, lnClose = 0;
    for (;;) {
        lnOpen = mstrConfig.find('{', lnOpen);
        if (lnOpen == std::string::npos)
            break;
        lnClose = mstrConfig.find('}', lnClose);
        if (lnClose == std::string::npos || lnClose < lnOpen)
            break;
        mvecGroups.push_back(mstrConfig.substr(lnOpen, lnClose - lnOpen + 1));
        ++lnOpen;
        ++lnClose;
    }
    muGroupCount = uint32_t(mvecGroups.size());
    for (const std::string& lstrGroup : mvecGroups) {
        // A group without ";" counts the commas of the whole group.
        const size_t lnEnd = std::min(lstrGroup.find(';'), lstrGroup.size());
        muMicCount += uint32_t(std::count(lstrGroup.begin(), lstrGroup.begin() + long(lnEnd), ',')) + 1;
    }
    EngineLog("CMicAVConfig::GetMicNum 麦的数量为 %d\n", int(muMicCount));
    if (apMicCount)
        *apMicCount = muMicCount;
    if (apBigVideo)
        *apBigVideo = lbyBig;
    return 1;
}

} // namespace cohost
