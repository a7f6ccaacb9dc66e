/*
 * Gives the older services a steady clock, settings with fallbacks, decoded reply text, room items
 * built from XML, and a bounded retry. The clock and the retry both run on the main loop, so the
 * two follow the same time. Room items are filled from the attributes of one element, with texts
 * turned into numbers by the null guard's conversions. Apart from the clock's starting point,
 * nothing is kept here: the retry count belongs to the caller.
 */
#include "web_api/OlderServiceHelpers.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMRoomItem.h"
#include "platform/MainLoop.h"
#include "platform/TextEncoding.h"
#include "web_api/VMOlderServiceClient.h"

#include <chrono>
#include <mutex>

namespace OlderServiceHelpers {

// The wall clock is read once and only loop time is added after that, so a later change of the
// system time does not make the result jump. With a start of 1000.0 s at loop time 500 ms, a loop
// time of 2500 ms gives 1002.0.
double now()
{
    static std::once_flag once;
    static double wallAtStart = 0;
    static int64_t loopAtStart = 0;
    // Both starting points are taken together and once, even if several threads make the first
    // call; taken apart, they would shift every later result.
    std::call_once(once, [] {
        wallAtStart = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        loopAtStart = platform::MainLoop::main().now().count();
    });
    return wallAtStart + static_cast<double>(platform::MainLoop::main().now().count() - loopAtStart) / 1000.0;
}

std::string settingOr(const char* key, const char* fallback)
{
    std::string value = VMUitily::defaultUitily().settingText(key);
    return value.empty() ? fallback : value;
}

std::string product() { return std::to_string(VMUitily::defaultUitily().velmoraProductID()); }

// The view borrows the vector's memory, so it must not outlive the vector or a change of its size.
std::string_view bytesView(const std::vector<uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string gbText(const std::vector<uint8_t>& bytes)
{
    return platform::encoding::toUtf8(bytesView(bytes), "GB18030");
}

// Tests one bit, not the whole number: 2, 3 and 6 are locked, 1 and 4 are not.
bool isLockedProperty(std::string_view property)
{
    return (VMNSNULLCategory::intValue(nlohmann::json(std::string(property))) & 2) != 0;
}

std::shared_ptr<VMRoomItem> hallRoomItem(const platform::XmlNode& hall, bool convertName)
{
    auto room = std::make_shared<VMRoomItem>();
    room->ID = VMNSNULLCategory::longLongValue(nlohmann::json(hall.attribute("id")));
    room->name = convertName ? VMStringCategory::currentAppLocatiString(std::string_view(hall.attribute("name")))
                             : hall.attribute("name");
    room->curUser = VMNSNULLCategory::intValue(nlohmann::json(hall.attribute("usercount")));
    room->port = VMNSNULLCategory::intValue(nlohmann::json(hall.attribute("port")));
    room->ipString = hall.attribute("ip");
    room->picURL = hall.attribute("pic");
    room->isLock = isLockedProperty(hall.attribute("property"));
    return room;
}

// Counts the failure before comparing, so exactly maxServiceRetries retries are granted: with a
// limit of 3, the fourth call returns false. The count is never reset here; the caller must do
// that once a request succeeds.
bool retryLater(int& failures, const void* owner, const char* key, platform::BoundCall<void()> ask)
{
    if (++failures > VMOlderServiceClient::maxServiceRetries)
        return false;
    platform::MainLoop::main().cancelPrevious(owner, key);
    platform::MainLoop::main().postDelayed(std::chrono::seconds(5), std::move(ask), owner, key);
    return true;
}

} // namespace OlderServiceHelpers
