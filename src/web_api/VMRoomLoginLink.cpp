#include "web_api/VMRoomLoginLink.h"

#include <mutex>

namespace {
std::mutex gLock;
std::weak_ptr<VMRoomLoginLink> gLink;
} // namespace

std::shared_ptr<VMRoomLoginLink> VMRoomLoginLink::shared()
{
    std::lock_guard lock(gLock);
    return gLink.lock();
}

void VMRoomLoginLink::setShared(std::weak_ptr<VMRoomLoginLink> link)
{
    std::lock_guard lock(gLock);
    gLink = std::move(link);
}
