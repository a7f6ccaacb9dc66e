/*
 * Runs work on one thread in rounds: posted calls first, then due entries in time order, then the
 * before-waiting observers, then sleep. post() and schedule() bump generation_, and a sleeper
 * compares it with the value it noted earlier, so no change slips in between check and sleep. An
 * entry is held in byHandle_ for cancelling and in schedule_, by due time and sequence, for
 * firing. lock_ guards this state and is released while callbacks run, so they may post, schedule
 * or cancel. With the virtual clock on, time stands still until advance() moves it.
 */
#include "platform/MainLoop.h"

#include "platform/Log.h"
#include "platform/ThrownWork.h"

#include <algorithm>
#include <exception>

namespace platform {
// Due times and now() are milliseconds counted from this moment; adding epoch_ turns them back
// into a steady_clock time to sleep until.
MainLoop::MainLoop() : epoch_(std::chrono::steady_clock::now()) {}

MainLoop::~MainLoop() = default;

MainLoop& MainLoop::main()
{
    // Never deleted, so calls made during static destruction at exit still find a live loop.
    static MainLoop* loop = new MainLoop();
    return *loop;
}

bool isMainThread()
{
    return MainLoop::main().isMainThread();
}

int64_t MainLoop::realNow() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch_).count();
}

int64_t MainLoop::nowLocked() const
{
    return virtualClock_ ? virtualNow_ : realNow();
}

void MainLoop::touchLocked()
{
    // Moves even when no wake is sent: a loop that is not asleep notices the change by comparing
    // before it sleeps.
    ++generation_;
    if (wakeDueLocked())
        wake_.notify_all();
}

bool MainLoop::wakeDueLocked()
{
    // One wake per sleep: a loop already told, but not yet running, sees
    // every later change when it looks again, and a busy room's lines would
    // otherwise pay a futex call each while it gets the processor.
    if (sleepers_ == 0 || sleepersTold_)
        return false;
    sleepersTold_ = true;
    return true;
}

void MainLoop::sleepLocked(std::unique_lock<std::mutex>& lk, std::chrono::steady_clock::time_point until,
                           const std::function<bool()>& woken)
{
    ++sleepers_;
    // Each sleep starts as not yet told, so the first change after it sends a wake. The predicate
    // is tested under the lock before blocking and after every wake-up, which also covers spurious
    // ones.
    sleepersTold_ = false;
    if (until == std::chrono::steady_clock::time_point::max())
        wake_.wait(lk, woken);
    else
        wake_.wait_until(lk, until, woken);
    --sleepers_;
}

template <class Fn>
void MainLoop::invoke(const Fn& fn)
{
    try {
        if (fn)
            fn();
    } catch (...) {
        // Called inside the handler, where the exception is still the current one.
        ThrownWork::caught("main loop work");
    }
}

void MainLoop::post(BoundCall<void()> fn)
{
    if (!fn)
        return;
    bool wakeDue;
    {
        std::lock_guard<std::mutex> guard(lock_);
        posted_.push_back(std::move(fn));
        ++generation_;
        wakeDue = wakeDueLocked();
    }
    // Told after the lock is released: a main thread woken under it would
    // only wake to block on the lock, once for every line of a busy room.
    if (wakeDue)
        wake_.notify_all();
}

MainLoop::Handle MainLoop::schedule(int64_t delay, BoundCall<void()> fn, const void* target, std::string key,
                                    bool isTimer, bool repeats)
{
    auto entry = std::make_shared<Entry>();
    entry->fn = std::move(fn);
    entry->target = target;
    entry->key = std::move(key);
    entry->isTimer = isTimer;
    entry->repeats = repeats;
    // At least 1, because fireOneDue() divides by the interval.
    entry->interval = std::max<int64_t>(delay, 1);
    std::lock_guard<std::mutex> guard(lock_);
    entry->id = nextHandle_++;
    entry->seq = nextSeq_++;
    // A timer is due 1 ms ahead at the earliest, a delayed call with delay 0 or less at once.
    // Among equal due times the lower seq, scheduled earlier, fires first.
    entry->due = nowLocked() + std::max<int64_t>(delay, isTimer ? 1 : 0);
    schedule_.emplace(Slot{entry->due, entry->seq}, entry);
    byHandle_.emplace(entry->id, entry);
    touchLocked();
    return entry->id;
}

MainLoop::Handle MainLoop::postDelayed(std::chrono::milliseconds delay, BoundCall<void()> fn, const void* target,
                                       std::string key)
{
    return schedule(delay.count(), std::move(fn), target, std::move(key), false, false);
}

MainLoop::Handle MainLoop::addTimer(std::chrono::milliseconds interval, BoundCall<void()> fn, bool repeats,
                                    const void* target)
{
    return schedule(interval.count(), std::move(fn), target, {}, true, repeats);
}

void MainLoop::cancelLocked(const std::shared_ptr<Entry>& entry, std::vector<std::shared_ptr<Entry>>& dropped)
{
    // The flag matters for a repeating timer cancelled from its own callback: it is not in
    // schedule_ then, and fireOneDue() reads the flag before putting it back. The caller holds
    // lock_.
    entry->cancelled = true;
    byHandle_.erase(entry->id);
    auto it = schedule_.find(Slot{entry->due, entry->seq});
    if (it != schedule_.end() && it->second == entry)
        schedule_.erase(it);
    dropped.push_back(entry);
}

void MainLoop::cancel(Handle h)
{
    std::vector<std::shared_ptr<Entry>> dropped;  // callbacks die after the lock is released
    std::lock_guard<std::mutex> guard(lock_);
    auto it = byHandle_.find(h);
    if (it != byHandle_.end()) {
        auto entry = it->second;
        cancelLocked(entry, dropped);
    }
}

void MainLoop::cancelPrevious(const void* target)
{
    // Declared before the guard and so destroyed after it; a callback's destructor may then call
    // into the loop without blocking on lock_.
    std::vector<std::shared_ptr<Entry>> dropped;
    std::lock_guard<std::mutex> guard(lock_);
    // Collected first, because cancelLocked() erases from byHandle_ and would invalidate the
    // iterator of a running loop.
    std::vector<std::shared_ptr<Entry>> matches;
    for (auto& [id, entry] : byHandle_)
        if (!entry->isTimer && entry->target == target)
            matches.push_back(entry);
    for (auto& entry : matches)
        cancelLocked(entry, dropped);
}

void MainLoop::cancelPrevious(const void* target, std::string_view key)
{
    std::vector<std::shared_ptr<Entry>> dropped;
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::shared_ptr<Entry>> matches;
    // An empty key matches only calls scheduled with an empty key, not every call of the target.
    for (auto& [id, entry] : byHandle_)
        if (!entry->isTimer && entry->target == target && entry->key == key)
            matches.push_back(entry);
    for (auto& entry : matches)
        cancelLocked(entry, dropped);
}

void MainLoop::cancelTimers(const void* target)
{
    std::vector<std::shared_ptr<Entry>> dropped;
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::shared_ptr<Entry>> matches;
    for (auto& [id, entry] : byHandle_)
        if (entry->isTimer && entry->target == target)
            matches.push_back(entry);
    for (auto& entry : matches)
        cancelLocked(entry, dropped);
}

// A repeating timer still counts while its callback runs; a one-shot timer has already left
// byHandle_ by then.
bool MainLoop::hasTimers(const void* target) const
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [id, entry] : byHandle_)
        if (entry->isTimer && entry->target == target && !entry->cancelled)
            return true;
    return false;
}

bool MainLoop::isMainThread() const
{
    return mainThread_.load() == std::this_thread::get_id();
}

// The last thread to bind is the main thread. run(), runUntil(), drain() and advance() each bind
// their caller.
void MainLoop::bindToCurrentThread()
{
    mainThread_.store(std::this_thread::get_id());
}

bool MainLoop::runOnePosted()
{
    BoundCall<void()> fn;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (posted_.empty())
            return false;
        // Moved out and popped before the call, so the work runs, and its captures are destroyed,
        // without the lock.
        fn = std::move(posted_.front());
        posted_.pop_front();
    }
    invoke(fn);
    return true;
}

bool MainLoop::fireOneDue(int64_t limit)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (schedule_.empty() || schedule_.begin()->first.first > limit)
            return false;
        auto it = schedule_.begin();
        entry = it->second;
        schedule_.erase(it);
        // A one-shot entry loses its handle before it runs, so cancelling it from its own callback
        // does nothing. A repeating one keeps its handle.
        if (!entry->repeats)
            byHandle_.erase(entry->id);
        // Steps the virtual clock to the due time, so now() inside the callback gives the moment
        // it was scheduled for.
        if (virtualClock_ && entry->due > virtualNow_)
            virtualNow_ = entry->due;
    }
    invoke(entry->fn);
    if (entry->repeats) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!entry->cancelled) {
            // Counted from the due time, not from now, so a late callback does not shift the
            // rhythm.
            int64_t next = entry->due + entry->interval;
            if (!virtualClock_) {
                // A late loop skips the beats it missed instead of firing in a burst.
                int64_t current = realNow();
                // With due 100, interval 50 and the time at 260, next is 150; (260 - 150) / 50 + 1
                // = 3 intervals are added, giving 300. The result is strictly later than now and
                // still on the beat.
                if (next <= current)
                    next += ((current - next) / entry->interval + 1) * entry->interval;
            }
            entry->due = next;
            entry->seq = nextSeq_++;
            schedule_.emplace(Slot{entry->due, entry->seq}, entry);
            touchLocked();
        }
    }
    return true;
}

void MainLoop::runRound()
{
    size_t pending;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending = posted_.size();
    }
    // Only what was there when the round began, so work that re-posts itself
    // cannot starve the timers.
    for (size_t i = 0; i < pending && runOnePosted(); ++i) {
    }
    int64_t limit;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Read once, so time that passes during the callbacks makes no more entries due in this
        // round and posted work gets its turn.
        limit = nowLocked();
    }
    while (fireOneDue(limit)) {
    }
}

bool MainLoop::workPendingLocked() const
{
    return !posted_.empty() || (!schedule_.empty() && schedule_.begin()->first.first <= nowLocked());
}

MainLoop::Handle MainLoop::addBeforeWaitingObserver(std::function<void()> fn)
{
    std::lock_guard<std::mutex> guard(lock_);
    Handle h = nextHandle_++;
    // Shared with the copy that beforeWaiting() makes, so an observer removed while it runs stays
    // alive until that copy is cleared.
    beforeWaiting_.emplace_back(h, std::make_shared<std::function<void()>>(std::move(fn)));
    return h;
}

void MainLoop::removeBeforeWaitingObserver(Handle h)
{
    std::shared_ptr<std::function<void()>> dropped;  // dies after the lock is released
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(beforeWaiting_.begin(), beforeWaiting_.end(), [h](const auto& o) { return o.first == h; });
    if (it != beforeWaiting_.end()) {
        dropped = std::move(it->second);
        beforeWaiting_.erase(it);
    }
}

// Enters and returns with lk held but releases it for the observers, so callers must not rely on
// state read before. True means work is pending and the loop should not sleep.
bool MainLoop::beforeWaiting(std::unique_lock<std::mutex>& lk)
{
    if (beforeWaiting_.empty())
        return false;
    // A copy, so an observer may add or remove observers (itself included).
    auto observers = beforeWaiting_;
    lk.unlock();
    for (auto& [h, fn] : observers)
        invoke(*fn);
    // Cleared before locking again, so an observer removed meanwhile is destroyed without the
    // lock.
    observers.clear();
    lk.lock();
    return workPendingLocked();
}

void MainLoop::run()
{
    bindToCurrentThread();
    for (;;) {
        runRound();
        std::unique_lock<std::mutex> lk(lock_);
        if (stopRequested_) {
            // Used up here, so run() can be called again. A stop() made before run() still lets
            // one round go through.
            stopRequested_ = false;
            return;
        }
        if (workPendingLocked() || beforeWaiting(lk))
            continue;
        uint64_t seen = generation_;
        // stopRequested_ is tested as well, because an observer may have called stop() before seen
        // was read.
        auto changed = [&] { return generation_ != seen || stopRequested_; };
        // On the virtual clock no due time arrives by itself, so the loop waits for a change
        // alone.
        if (!virtualClock_ && !schedule_.empty())
            sleepLocked(lk, epoch_ + std::chrono::milliseconds(schedule_.begin()->first.first), changed);
        else
            sleepLocked(lk, std::chrono::steady_clock::time_point::max(), changed);
    }
}

void MainLoop::stop()
{
    std::lock_guard<std::mutex> guard(lock_);
    stopRequested_ = true;
    touchLocked();
}

bool MainLoop::runUntil(std::function<bool()> pred, std::chrono::milliseconds timeout)
{
    bindToCurrentThread();
    // Real time even on the virtual clock. At least one round runs and pred is asked once, even
    // with a timeout of 0; without a pred the loop just runs until the deadline.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // While counted, wake() bumps the generation; run() has no predicate and
    // so is never woken for nothing.
    struct Counted {
        MainLoop& loop;
        explicit Counted(MainLoop& l) : loop(l)
        {
            std::lock_guard<std::mutex> guard(loop.lock_);
            ++loop.untilDepth_;
        }
        ~Counted()
        {
            std::lock_guard<std::mutex> guard(loop.lock_);
            --loop.untilDepth_;
        }
    } counted(*this);
    for (;;) {
        // Taken before the round, so whatever happens from here on (a post, a
        // schedule, a wake) makes the wait below return at once.
        uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(lock_);
            seen = generation_;
        }
        runRound();
        if (pred && pred())
            return true;
        auto current = std::chrono::steady_clock::now();
        if (current >= deadline)
            return false;
        std::unique_lock<std::mutex> lk(lock_);
        if (workPendingLocked())
            continue;
        if (!beforeWaiting_.empty()) {
            if (beforeWaiting(lk))
                continue;
            // What the observers did (a frame drawn) may be what pred waits for.
            lk.unlock();
            if (pred && pred())
                return true;
            lk.lock();
            if (workPendingLocked())
                continue;
        }
        auto wakeAt = deadline;
        // Sleeps no longer than the first due entry; waking for it only starts another round.
        if (!virtualClock_ && !schedule_.empty())
            wakeAt = std::min(wakeAt, epoch_ + std::chrono::milliseconds(schedule_.begin()->first.first));
        sleepLocked(lk, wakeAt, [&] { return generation_ != seen; });
    }
}

void MainLoop::wake()
{
    std::lock_guard<std::mutex> guard(lock_);
    // For a pred that depends on state changed without a post: the new generation ends the sleep
    // and pred is asked again.
    if (untilDepth_ > 0)
        touchLocked();
}

void MainLoop::drain()
{
    bindToCurrentThread();
    // Unlike runRound(), this also runs what the posted work itself posts, and it leaves scheduled
    // entries alone.
    while (runOnePosted()) {
    }
}

void MainLoop::useVirtualClock(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Starts from the real time, so due times already in schedule_ stay comparable. Switching on
    // twice keeps the virtual time reached. The touch below makes a sleeper work out its wait
    // again.
    if (on && !virtualClock_)
        virtualNow_ = realNow();
    virtualClock_ = on;
    touchLocked();
}

void MainLoop::advance(std::chrono::milliseconds ms)
{
    bindToCurrentThread();
    int64_t target;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!virtualClock_) {
            VLOG_WARN("advance needs the virtual clock; only draining");
            target = -1;
        } else {
            target = virtualNow_ + std::max<int64_t>(ms.count(), 0);
        }
    }
    drain();
    if (target < 0)
        return;
    // From 1000, advance(100) sets target 1100: a repeating timer of 40 due at 1040 fires at 1040
    // and 1080. Draining after each entry runs its posted calls before the clock reaches a later
    // one.
    while (fireOneDue(target))
        drain();
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The larger value wins, because a callback may have called advance() itself and gone past
        // target.
        virtualNow_ = std::max(virtualNow_, target);
    }
    drain();
}

std::chrono::milliseconds MainLoop::now() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::chrono::milliseconds(nowLocked());
}

} // namespace platform
