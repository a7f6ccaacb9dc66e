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

    void post(std::function<void()> fn);
    // A delayed call belongs to the session of the work that makes it
    // (UserSession::ofThisWork()): it does nothing once that session has
    // ended, and runs as its work. Posted work and timers are the caller's.
    Handle postDelayed(std::chrono::milliseconds delay, std::function<void()> fn, const void* target = nullptr,
                       std::string key = {});
    // The same for a call that serves every session: the kit's animations
    // and dismissals, the app shell's and the console's steps, a screen's
    // own state that outlives its user (the home tab's refresh watchdogs),
    // and work that keeps its users itself (the purchase managers).
    Handle postDelayedSessionFree(std::chrono::milliseconds delay, std::function<void()> fn,
                                  const void* target = nullptr, std::string key = {});
    // Drops a pending delayed call or timer; unknown or spent handles are ignored.
    void cancel(Handle h);
    // Drops the pending delayed calls of target (all keys / only this key).
    void cancelPrevious(const void* target);
    void cancelPrevious(const void* target, std::string_view key);
    // A timer fires every interval (at least 1 ms) until cancelled, or once
    // when repeats is false.
    Handle addTimer(std::chrono::milliseconds interval, std::function<void()> fn, bool repeats = true,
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
        std::function<void()> fn;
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
    Handle schedule(int64_t delay, std::function<void()> fn, const void* target, std::string key, bool isTimer,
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
    static void invoke(const std::function<void()>& fn);

    mutable std::mutex lock_;
    std::condition_variable wake_;
    uint64_t generation_ = 0;  // bumped whenever there is something new to look at
    int sleepers_ = 0;          // threads waiting on wake_
    bool sleepersTold_ = false; // they were notified since the last began to wait
    int untilDepth_ = 0;       // runUntil calls in progress (they nest)
    std::deque<std::function<void()>> posted_;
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
