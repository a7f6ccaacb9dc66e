// The program's run loop. Whichever thread runs it (run, runUntil, drain or
// advance) is "the main thread"; every UI-side and callback-side piece of work
// lands here. Any thread may post, schedule or cancel; nothing here ever makes
// a caller wait for the main thread.
//
// Posted work runs in one FIFO. Delayed calls and timers sit in one schedule
// ordered by due time, then by the order they were scheduled. A delayed call
// may carry a target and a key so that cancelPrevious(target[, key]) drops the
// ones still pending (timers are not touched by it; cancelTimers does that).
// Callbacks run with no lock held, so they may post, schedule and cancel
// freely, including cancelling themselves.
//
// Before it sleeps, run and runUntil call the before-waiting observers (with
// no lock held): a window host draws there what the round's work changed, so
// it draws once per wake and never on a tick of its own.
//
// Work that throws, whatever it throws, is caught, logged and dropped, and
// the loop goes on with the next (platform/ThrownWork.h, where a test
// program fails its running case instead).
//
// Clocks: the real clock (steady, milliseconds since the loop was made) or, for
// tests, a virtual clock that only moves in advance(ms), which fires what falls
// due in time order, draining posted work before and after each firing.
#pragma once

#include "platform/BoundCall.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

class MainLoop {
public:
    using Handle = uint64_t;  // 0 is never a valid handle

    MainLoop();
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // The program's loop. Never destroyed, so threads may post to it at exit.
    static MainLoop& main();

    // Posted work runs fn as its maker bound it (BoundCall.h): a scope's or a
    // session's call does nothing once its owner or session has gone, a
    // sessionFree one always runs. The loop adds no rule of its own, so the
    // call site says what the work lives by. A call may be made and posted on
    // any thread: a worker's hop binds through its owner's scope, and
    // UserSession::bound takes the session of the posting thread's work.
    void post(BoundCall<void()> fn);
    // A delayed call runs fn as post does, once its delay has passed.
    Handle postDelayed(std::chrono::milliseconds delay, BoundCall<void()> fn, const void* target = nullptr,
                       std::string key = {});
    // Drops a pending delayed call or timer; unknown or spent handles are ignored.
    void cancel(Handle h);
    // Drops the pending delayed calls of target (all keys / only this key).
    void cancelPrevious(const void* target);
    void cancelPrevious(const void* target, std::string_view key);
    // A timer fires every interval (at least 1 ms) until cancelled, or once
    // when repeats is false, running fn as its maker bound it. One whose
    // owner or session has gone still wakes the loop, doing nothing, until
    // it is cancelled: owners cancel theirs when they go.
    Handle addTimer(std::chrono::milliseconds interval, BoundCall<void()> fn, bool repeats = true,
                    const void* target = nullptr);
    // Drops the timers added for target (owners call it when they go away).
    void cancelTimers(const void* target);
    // Whether a timer added for target is still pending: an owner that stops
    // its timer while idle can be checked to leave the loop asleep.
    bool hasTimers(const void* target) const;

    bool isMainThread() const;
    // Makes the calling thread the main thread without running anything.
    void bindToCurrentThread();

    // Runs posted work and timers on the calling thread until stop(). A stop()
    // that comes before run() makes the next run() return at once.
    void run();
    void stop();
    // Runs the loop on the calling thread until pred() holds (true) or the
    // timeout passes on the real clock (false). pred is checked after each
    // round of work; between rounds the loop sleeps until its next deadline,
    // a post or a wake(), never on a fixed tick. State that pred watches and
    // that another thread changes without posting must be announced with
    // wake().
    bool runUntil(std::function<bool()> pred, std::chrono::milliseconds timeout);
    // Makes a waiting runUntil look at its predicate again; any thread. Cheap
    // and without effect while no runUntil is running, so a producer may call
    // it for every item it makes.
    void wake();
    // Runs posted work on the calling thread until the FIFO is empty, including
    // what that work posts. Timers are left alone.
    void drain();

    // fn runs on the main thread each time run or runUntil has no work left
    // and is about to sleep; work it posts or schedules is run before the
    // sleep, and runUntil asks its predicate again after them. Any thread;
    // the handle removes it again.
    Handle addBeforeWaitingObserver(std::function<void()> fn);
    void removeBeforeWaitingObserver(Handle h);

    // Switches to the virtual clock (starting at the current time) or back.
    // Switch before scheduling anything the test relies on.
    void useVirtualClock(bool on);
    // Virtual clock only: moves time forward by ms on the calling thread.
    void advance(std::chrono::milliseconds ms);
    std::chrono::milliseconds now() const;

private:
    struct Entry {
        Handle id = 0;
        int64_t due = 0;
        uint64_t seq = 0;
        BoundCall<void()> fn;
        const void* target = nullptr;
        std::string key;
        int64_t interval = 0;
        bool repeats = false;
        bool isTimer = false;
        bool cancelled = false;  // guarded by lock_
    };
    using Slot = std::pair<int64_t, uint64_t>;  // (due, seq)

    int64_t nowLocked() const;
    int64_t realNow() const;
    Handle schedule(int64_t delay, BoundCall<void()> fn, const void* target, std::string key, bool isTimer,
                    bool repeats);
    void cancelLocked(const std::shared_ptr<Entry>& entry, std::vector<std::shared_ptr<Entry>>& dropped);
    void touchLocked();
    // Whether a change must notify the sleeping loop; marks it told.
    bool wakeDueLocked();
    // Waits on wake_ until woken() holds or until passes (max(): no limit).
    void sleepLocked(std::unique_lock<std::mutex>& lk, std::chrono::steady_clock::time_point until,
                     const std::function<bool()>& woken);
    bool runOnePosted();
    // Fires the earliest entry due at or before limit; in virtual mode moves the
    // virtual clock to its due time first.
    bool fireOneDue(int64_t limit);
    void runRound();
    // Runs the before-waiting observers; called with lk held, returns with it
    // held, answers whether work is now pending (posted or due).
    bool beforeWaiting(std::unique_lock<std::mutex>& lk);
    bool workPendingLocked() const;
    template <class Fn>
    static void invoke(const Fn& fn);

    mutable std::mutex lock_;
    std::condition_variable wake_;
    uint64_t generation_ = 0;  // bumped whenever there is something new to look at
    int sleepers_ = 0;          // threads waiting on wake_
    bool sleepersTold_ = false; // they were notified since the last began to wait
    int untilDepth_ = 0;       // runUntil calls in progress (they nest)
    std::deque<BoundCall<void()>> posted_;
    std::map<Slot, std::shared_ptr<Entry>> schedule_;
    std::unordered_map<Handle, std::shared_ptr<Entry>> byHandle_;
    std::vector<std::pair<Handle, std::shared_ptr<std::function<void()>>>> beforeWaiting_;
    Handle nextHandle_ = 1;
    uint64_t nextSeq_ = 1;
    bool stopRequested_ = false;
    bool virtualClock_ = false;
    int64_t virtualNow_ = 0;
    const std::chrono::steady_clock::time_point epoch_;
    std::atomic<std::thread::id> mainThread_{};
};

// MainLoop::main().isMainThread().
bool isMainThread();

} // namespace platform
