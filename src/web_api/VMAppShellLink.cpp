/*
 * Holds one process-wide weak reference to the installed shell, so its owner alone decides its
 * lifetime.
 */
#include "web_api/VMAppShellLink.h"

#include "platform/WeakSlot.h"

namespace {
platform::WeakSlot<VMAppShellLink> gShell;
} // namespace

std::shared_ptr<VMAppShellLink> VMAppShellLink::shared() { return gShell.get(); }

void VMAppShellLink::setShared(std::weak_ptr<VMAppShellLink> shell) { gShell.set(std::move(shell)); }
