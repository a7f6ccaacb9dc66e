// The current room under its real callers at once: one thread plays the room
// kernel (users, mics, queue, balance, reconnections), two play the room
// service's data queue (chat lines, private lines, loudspeaker lines, peers),
// and the main loop reads every list and replaces the room now and then.
// Bounded by counts, not by time; meant to run under ThreadSanitizer too.
#include "ModelTestSupport.h"

#include "model/ModelContext.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMRoomItem.h"
#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::shared_ptr<VMBaseMessageItem> chatLine(int32_t kind, int64_t from, int64_t to)
{
    auto item = std::make_shared<VMBaseMessageItem>();
    item->setChatType(kind);
    item->fromID = from;
    item->toID = to;
    return item;
}

} // namespace

TEST(CurrentRoomStress, KernelDataQueueAndMainThreadShareTheRoom)
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    model_test::LoggedIn session(100, "me");
    constexpr int kRounds = 3000;
    std::atomic<int> running {3};

    std::thread kernel([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto room = model::currentRoom();
            if (!room)
                continue;
            auto user = std::make_shared<VMUserItem>();
            user->ID = 1000 + i % 50;
            user->power = i % 40;
            user->micIndex = i % 15;
            if (!room->isExistUser(user->ID))
                room->addUserItem(user);
            room->addAnchoruserItem(user);
            room->addPhoneuserItem(user);
            if (i % 10 == 0) {
                auto mic = std::make_shared<VMMicInfoItem>();
                mic->micIndex = i % 14;
                room->addMicInfoItem(mic);
            }
            room->addSpeakerItem(user);
            room->setMicOpenState(i % 2 == 0, i % 14);
            {
                std::lock_guard lock(room->micOrderListLock);
                room->micOrderList = {room->userItemWithId(user->ID)};
            }
            room->addMessageItem(chatLine(i % 18, user->ID, 100));
            loop.wake();  // so the main thread reads while the lists change
            session.user->addBalanceValue(1, 100);
            if (i % 7 == 0)
                room->removeUserItem(user);
            if (i % 500 == 499)
                room->clearUserData();
        }
        --running;
        loop.wake();  // the main thread's predicate watches this count
    });
    std::vector<std::thread> queue;
    for (int t = 0; t < 2; ++t) {
        queue.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                auto room = model::currentRoom();
                if (!room)
                    continue;
                room->addMessageItem(chatLine(i % 2 == 0 ? 0 : 2, 7 + t, 100));
                room->addMessageItem(chatLine(3, 7, 0));
                session.user->addLoudSpeakItemList(chatLine(3, 7, 0));
                auto peer = std::make_shared<VMUserItem>();
                peer->ID = 5;
                room->addPeeruserItem(peer);
                room->removePeerUserItem(peer);
            }
            --running;
            loop.wake();
        });
    }

    int reads = 0;
    const bool finished = loop.runUntil([&] {
        auto room = model::currentRoom();
        if (room) {
            size_t seen = room->userListCopy().size() + room->getFansList().size()
                + room->managerUserListCopy().size() + room->anchorUserListCopy().size()
                + room->phoneUserListCopy().size() + room->micListCopy().size()
                + room->micOrderListCopy().size() + room->publicMessageListCopy().size()
                + room->privatePhoneMessageListCopy().size() + room->speakerMessageListCopy().size()
                + room->peerUserListCopy().size();
            (void)seen;
            EXPECT_LE(room->publicMessageListCopy().size(), 30u);
            EXPECT_LE(room->privatePhoneMessageListCopy().size(), 50u);
            room->sortFansList();
            room->isMicFull();
            room->isSpeaking(1003);
            room->indexInMicOrderList(1004);
            (void)room->nameWithID(1005);
            (void)room->micInfoItemWithMicIndex(3);
            EXPECT_LE(session.user->loudSpeakItemListCopy().size(), 20u);
            (void)session.user->userBalance();
            if (++reads % 200 == 0) {
                VMRoomItem next;
                next.ID = 7000 + reads;
                session.user->setUpCurrentRoomItemWithRoomItem(next);
            }
        }
        return running.load() == 0;
    }, std::chrono::minutes(2));
    kernel.join();
    for (auto& t : queue)
        t.join();
    loop.drain();
    ASSERT_TRUE(finished);
    EXPECT_EQ(session.user->userBalance(), kRounds);
    session.user->clearData();
}

TEST(CurrentRoomStress, UserListCopyTakesTheUserListsOwnLock)
{
    // Users below the manager threshold touch only the user list's lock when
    // they come and go, so a copy taken under any other lock races with them
    // (ThreadSanitizer reports it; without it a copy may see a torn list).
    model_test::LoggedIn session(100, "me");
    auto room = session.room;
    ASSERT_TRUE(room);
    const size_t before = room->userListCopy().size();
    constexpr int kUsers = 2000;
    std::atomic<bool> done {false};
    std::thread kernel([&] {
        for (int i = 0; i < kUsers; ++i) {
            auto user = std::make_shared<VMUserItem>();
            user->ID = 2000 + i;
            user->power = i % 21;
            room->addUserItem(user);
            if (i % 3 == 0)
                room->removeUserItem(user);
        }
        done = true;
    });
    size_t copies = 0;
    size_t torn = 0;
    while (!done.load()) {
        for (const auto& user : room->userListCopy())
            torn += user ? 0 : 1;
        ++copies;
    }
    kernel.join();
    EXPECT_GT(copies, 0u);
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(room->userListCopy().size(), before + size_t(kUsers - (kUsers + 2) / 3));
}
