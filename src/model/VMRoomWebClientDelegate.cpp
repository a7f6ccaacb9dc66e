#include "model/VMRoomWebClientDelegate.h"

#include <mutex>

namespace {

std::mutex delegateLock;
std::weak_ptr<VMRoomWebClientDelegate> roomDelegate;

} // namespace

std::shared_ptr<VMRoomWebClientDelegate> VMRoomWebClientDelegate::roomClientDelegate()
{
    std::lock_guard lock(delegateLock);
    return roomDelegate.lock();
}

void VMRoomWebClientDelegate::setRoomClientDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate)
{
    std::lock_guard lock(delegateLock);
    roomDelegate = std::move(delegate);
}
