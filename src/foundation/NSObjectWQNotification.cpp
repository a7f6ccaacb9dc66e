#include "foundation/NSObjectWQNotification.h"

#include "platform/NotificationCenter.h"

namespace WQNotification {

// A null owner would match the observers registered without one, which are
// nobody's to remove.
void removeNotification(const void* owner, std::string_view name)
{
    if (!owner)
        return;
    platform::NotificationCenter::defaultCenter().removeObserver(owner, name);
}

void removeAllNotifications(const void* owner)
{
    if (!owner)
        return;
    platform::NotificationCenter::defaultCenter().removeObserver(owner);
}

} // namespace WQNotification
