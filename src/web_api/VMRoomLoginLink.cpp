/*
 * Holds the installed room client in one process-wide weak slot, so installing it never extends
 * its lifetime.
 */
#include "web_api/VMRoomLoginLink.h"

#include "platform/WeakSlot.h"

namespace {
platform::WeakSlot<VMRoomLoginLink> gLink;
} // namespace

std::shared_ptr<VMRoomLoginLink> VMRoomLoginLink::shared() { return gLink.get(); }

void VMRoomLoginLink::setShared(std::weak_ptr<VMRoomLoginLink> link) { gLink.set(std::move(link)); }
