#include "web_api/VMAppShellLink.h"

#include <mutex>

namespace {
std::mutex gLock;
std::weak_ptr<VMAppShellLink> gShell;
} // namespace

std::shared_ptr<VMAppShellLink> VMAppShellLink::shared()
{
    std::lock_guard lock(gLock);
    return gShell.lock();
}

void VMAppShellLink::setShared(std::weak_ptr<VMAppShellLink> shell)
{
    std::lock_guard lock(gLock);
    gShell = std::move(shell);
}
