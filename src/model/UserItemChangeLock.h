// The lock under which the room service changes a user's item on the main
// thread, and under which another thread copies that item's fields (a room
// line made on the kernel's thread or the chat queue copies its sender's and
// receiver's names and levels). The main thread, the only one that changes
// an item the room holds, reads without it.
//
// The locks are striped by the item's address, so an item carries no lock of
// its own; no holder takes a second one (a change makes no room line), so
// two items sharing a stripe cannot deadlock. Any thread.
#pragma once

#include <mutex>

class VMUserItem;

namespace model {

std::mutex& userItemChangeLock(const VMUserItem& user);

} // namespace model
