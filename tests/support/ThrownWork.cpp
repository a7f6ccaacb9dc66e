/*
 * Hooks into the platform's report of thrown work during static initialisation and turns each
 * report into a failure of the running test, or into a count while a ThrowsExpected is alive.
 */
#include "support/ThrownWork.h"

#include "platform/ThrownWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test_support {

namespace {

// ThrowsExpected held now, and the throws caught meanwhile. Process-wide:
// a case's throws come on whatever thread its work runs.
std::atomic<int> gExpecting{0};
std::mutex gLock;
std::condition_variable gCaughtMore;
size_t gCaught = 0;

const bool gThrowsFail = [] {
    platform::ThrownWork::setHook([](const std::string& message) {
        if (gExpecting.load() > 0) {
            std::lock_guard<std::mutex> lk(gLock);
            ++gCaught;
            gCaughtMore.notify_all();
            return;
        }
        ADD_FAILURE() << "work in a loop " << message;
    });
    return true;
}();

} // namespace

ThrowsExpected::ThrowsExpected()
{
    std::lock_guard<std::mutex> lk(gLock);
    // Only the first of overlapping holders clears the count; a second, finding gExpecting at 1,
    // keeps what came before.
    if (gExpecting++ == 0)
        gCaught = 0;
}

ThrowsExpected::~ThrowsExpected() { --gExpecting; }

size_t ThrowsExpected::caught() const
{
    std::lock_guard<std::mutex> lk(gLock);
    return gCaught;
}

bool ThrowsExpected::waitForCaught(size_t count) const
{
    std::unique_lock<std::mutex> lk(gLock);
    // The wait releases gLock so the hook can count; enough throws already caught return at once.
    return gCaughtMore.wait_for(lk, std::chrono::seconds(10), [count] { return gCaught >= count; });
}

} // namespace test_support
