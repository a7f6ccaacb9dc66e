/*
 * Fills in invitation texts, builds the per-mic user-default keys and blanks the values under
 * them, and keeps one atomic flag. Clearing takes its keys from the same functions that callers
 * use, so the names cannot drift apart.
 */
#include "foundation/QNCommon.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <array>
#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> g_isRoomCtroller{false};

// Each template needs a "%@": without one, find gives npos and replace would throw
// std::out_of_range.
constexpr std::array<std::string_view, 3> kShareTemplates = {
    " %@ 直播间这么多人，发生了啥？快来凑凑热闹",
    " %@ 正在直播，是兄弟的快来顶下！",
    "快来和 %@ 聊聊直播的那点事...",
};

std::string micKey(std::string_view prefix, int64_t index)
{
    return std::string(prefix) + std::to_string(static_cast<int32_t>(index));
}

} // namespace

std::string QNCommon::shareTextWithUser(std::string_view name)
{
    return shareTextWithUserDraw(name, ::arc4random());
}

std::string QNCommon::shareTextWithUserDraw(std::string_view name, uint32_t draw)
{
    // The remainder keeps the index in range: draw 7 gives 7 % 3 = 1, the second template.
    std::string text(kShareTemplates[draw % kShareTemplates.size()]);
    // The name goes in as it stands: a "%" in it is not a format.
    auto at = text.find("%@");
    text.replace(at, 2, name);
    return text;
}

std::string QNCommon::OnLiveZovuGetVideoPushURLWithIndex(int64_t index)
{
    return micKey("OnLiveZovuGetVideoPushURL_", index);
}

std::string QNCommon::OnLiveZovuGetVideoPullURLWithIndex(int64_t index)
{
    return micKey("OnLiveZovuGetVideoPullURL_", index);
}

void QNCommon::clearLiveURL()
{
    VLOG_INFO("clearLiveURL");
    auto& defaults = platform::UserDefaults::standard();
    for (int64_t index = kFirstMicIndex; index <= kLastMicIndex; ++index) {
        defaults.set(OnLiveZovuGetVideoPullURLWithIndex(index), std::string());
        defaults.set(OnLiveZovuGetVideoPushURLWithIndex(index), std::string());
    }
}

void QNCommon::setIsRoomCtroller(bool open)
{
    g_isRoomCtroller = open;
}
