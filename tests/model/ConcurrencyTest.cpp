// Messages are made on the kernel thread and the room service's data queue
// while the main thread enters and leaves rooms: a message resolves its ends
// against whichever room is current, and a room that is replaced stays whole
// for whoever still holds it.
#include "ModelTestSupport.h"

#include "model/ModelContext.h"
#include "model/VMMessageItem.h"
#include "model/VMRoomItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(Concurrency, MessagesResolveWhileRoomsAreReplaced)
{
    model_test::LoggedIn session(100, "me");
    std::atomic<bool> done {false};

    std::thread rooms([&] {
        for (int i = 0; i < 300; ++i) {
            VMRoomItem next;
            next.ID = 6000 + i;
            session.user->setUpCurrentRoomItemWithRoomItem(next);
            if (auto room = model::currentRoom()) {
                auto user = std::make_shared<VMUserItem>();
                user->ID = 7;
                user->setName("abc");
                std::lock_guard lock(room->userListLock);
                room->userList.push_back(user);
            }
        }
        done = true;
    });

    std::vector<std::thread> makers;
    std::atomic<int> resolved {0};
    for (int t = 0; t < 3; ++t) {
        makers.emplace_back([&] {
            while (!done) {
                VMMessageItem line;
                line.setMessageWithChatType(0, 7, 100, "", "", "hi");
                // Either the room already knew abc, or it did not yet.
                EXPECT_TRUE(line.fromName == "abc" || line.fromName == "7") << line.fromName;
                EXPECT_EQ(line.toName, "me");
                if (line.fromName == "abc")
                    ++resolved;
            }
        });
    }
    rooms.join();
    for (auto& t : makers)
        t.join();
    EXPECT_EQ(model::currentRoom()->ID, 6299);
    SUCCEED() << resolved.load() << " lines found abc in the room";
}
