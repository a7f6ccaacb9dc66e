// The stand-ins of the phone's call events and audio interruptions: call
// events reach every live centre off the main thread, in order, and a centre
// that is gone hears nothing; an interruption reaches observers on main.
#include "platform/AudioSession.h"
#include "platform/CallCenter.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// Filled on the delivering thread and read by the test without the lock, which is sound only after
// waitUntilDelivered has returned.
struct Heard {
    std::mutex lock;
    std::vector<platform::CallState> states;
    bool onMain = false;
    std::thread::id thread;
    void add(platform::CallState state)
    {
        std::scoped_lock hold(lock);
        states.push_back(state);
        // Sticky, so a single delivery on main is enough to fail the test, whereas thread keeps
        // only the latest deliverer.
        onMain = onMain || platform::isMainThread();
        thread = std::this_thread::get_id();
    }
};

TEST(CallCenter, EveryLiveCentreHearsEachEventInOrderOffTheMainThread)
{
    // Makes this thread the main one, which isMainThread is then measured against.
    platform::MainLoop::main().bindToCurrentThread();
    // Declared before the centres, whose callbacks refer to them, so they are destroyed after
    // them.
    Heard first, second;
    platform::CallCenter one([&](platform::CallState s) { first.add(s); });
    {
        platform::CallCenter gone([&](platform::CallState s) { second.add(s); });
        platform::CallCenter::post(platform::CallState::Incoming);
        // Without this wait the inner centre could be gone before Incoming reached it, and second
        // might stay empty.
        platform::CallCenter::waitUntilDelivered();
    }
    platform::CallCenter::post(platform::CallState::Connected);
    platform::CallCenter::post(platform::CallState::Disconnected);
    platform::CallCenter::waitUntilDelivered();

    using S = platform::CallState;
    EXPECT_EQ(first.states, (std::vector<S>{S::Incoming, S::Connected, S::Disconnected}));
    EXPECT_EQ(second.states, (std::vector<S>{S::Incoming})) << "a centre that is gone hears nothing more";
    EXPECT_FALSE(first.onMain);
    EXPECT_NE(first.thread, std::this_thread::get_id());
}

TEST(AudioSession, AnInterruptionReachesObserversOnMainWithItsType)
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    std::vector<int> types;
    // Only its address matters, as the key that registers the observer and later removes it.
    int owner = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::AudioSession::kInterruptionNotification, &owner, [&](const platform::Notification& note) {
            EXPECT_TRUE(platform::isMainThread());
            // A missing type would be recorded as -1, which matches neither expected value.
            types.push_back(note.userInfo.value(platform::AudioSession::kInterruptionTypeKey, -1));
        });
    std::thread other([] { platform::AudioSession::postInterruption(platform::AudioSession::InterruptionType::Began); });
    // Joining before the next post fixes the order: Began is queued ahead of Ended.
    other.join();
    platform::AudioSession::postInterruption(platform::AudioSession::InterruptionType::Ended);
    EXPECT_TRUE(types.empty()) << "delivered by the main loop, not the poster";
    // Runs the queued deliveries here, on the bound thread, so types is filled without a lock.
    loop.drain();
    // The observer captures locals of this test, so it must be removed from the shared centre
    // before they go.
    platform::NotificationCenter::defaultCenter().removeObserver(&owner);
    EXPECT_EQ(types, (std::vector<int>{1, 0}));
}

} // namespace
