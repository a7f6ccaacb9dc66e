/*
 * Answers who is logged in and in which room, and caches two picture host addresses. User and room
 * are fetched afresh on each call, so nothing about them is kept here. Each host is read from the
 * settings on first use and then served from its optional, which a setter can fill or replace at
 * any time; one mutex guards both.
 */
#include "model/ModelContext.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/WQExtension.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"

#include <mutex>

namespace model {

namespace {

std::mutex hostLock;
std::optional<std::string> imageHostSetting;
std::optional<std::string> activityHostSetting;

std::string hostFromInfo(const char* key, const char* fallback)
{
    return VMWebClientManager::setting(key, fallback);
}

} // namespace

std::shared_ptr<VMCurrentUserItem> loggedInUser()
{
    return VMWebClientManager::defaultWebClient().currentUserItem();
}

std::optional<int64_t> loggedInUserId()
{
    if (auto user = loggedInUser())
        return user->ID;
    return std::nullopt;
}

std::shared_ptr<VMCurrentRoomItem> currentRoom()
{
    auto user = loggedInUser();
    return user ? user->currentRoomItem() : nullptr;
}

std::string imageHost()
{
    // The setting is read with the lock held, so a setImageHost on another thread cannot be
    // overwritten by a default that was looked up before it.
    std::lock_guard lock(hostLock);
    if (!imageHostSetting)
        imageHostSetting = hostFromInfo("VMImageHost", "http://img.velmora.com");
    return *imageHostSetting;
}

void setImageHost(std::string host)
{
    std::lock_guard lock(hostLock);
    imageHostSetting = std::move(host);
}

std::string hallPictureUrl(const std::string& name)
{
    return name.empty() ? std::string() : imageHost() + "/pic/hall/" + name;
}

std::string activityImageHost()
{
    std::lock_guard lock(hostLock);
    if (!activityHostSetting)
        activityHostSetting = hostFromInfo("VMActivityImageHost", "http://img.velmora.com");
    return *activityHostSetting;
}

void setActivityImageHost(std::string host)
{
    std::lock_guard lock(hostLock);
    activityHostSetting = std::move(host);
}

} // namespace model
