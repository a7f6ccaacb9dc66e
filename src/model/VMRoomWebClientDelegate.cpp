/*
 * Keeps one weak reference to the current room delegate for the whole program, so registering a
 * screen does not prolong its life.
 */
#include "model/VMRoomWebClientDelegate.h"

#include "platform/WeakSlot.h"

namespace {

platform::WeakSlot<VMRoomWebClientDelegate> roomDelegate;

} // namespace

std::shared_ptr<VMRoomWebClientDelegate> VMRoomWebClientDelegate::roomClientDelegate() { return roomDelegate.get(); }

void VMRoomWebClientDelegate::setRoomClientDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate)
{
    roomDelegate.set(std::move(delegate));
}
