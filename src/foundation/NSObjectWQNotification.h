// Removal of an object as observer of the default notification centre, for
// views and cells that go away (room overlay, report screen, song cells). The
// owner is the pointer the object registered its observers with. Any thread.
#pragma once

#include <string_view>

namespace WQNotification {

// Stops the owner's observers of that name, for any sender.
void removeNotification(const void* owner, std::string_view name);
// Stops every observer of the owner.
void removeAllNotifications(const void* owner);

} // namespace WQNotification
