#include "platform/OperationQueue.h"

#include "platform/Log.h"
#include "platform/ThrownWork.h"

#include <algorithm>
#include <exception>
#include <pthread.h>

namespace platform {
namespace {

thread_local const OperationQueue* tCurrentQueue = nullptr;

int widthFor(int requested)
{
    if (requested > 0)
        return requested;
    return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
}

} // namespace

OperationQueue::OperationQueue(std::string name, int maxConcurrent)
    : name_(std::move(name)), width_(widthFor(maxConcurrent))
{
}

OperationQueue::~OperationQueue()
{
    {
        // Dropped work dies before the join, outside the lock: what it holds
        // may be what a running operation is waiting for.
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
            dropped.swap(pending_);
        }
    }
    workAvailable_.notify_all();
    allDone_.notify_all();
    // Ended by one of its own operations (the last reference to its owner let
    // go there): that worker cannot wait for itself. It is let run free, and
    // told the queue is gone so it touches nothing of it once the operation
    // returns.
    const bool fromOwnWorker = tCurrentQueue == this;
    if (fromOwnWorker)
        tCurrentQueue = nullptr;
    for (auto& worker : workers_) {
        if (!worker.joinable())
            continue;
        if (fromOwnWorker && worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

OperationQueue& OperationQueue::background()
{
    static OperationQueue* queue = new OperationQueue("velmora.background");
    return *queue;
}

void OperationQueue::addOperation(std::function<void()> op)
{
    if (!op)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return;
        pending_.push_back(std::move(op));
        if (idle_ < pending_.size() && workers_.size() < static_cast<size_t>(width_)) {
            workers_.emplace_back([this] { workerMain(); });
            return;
        }
    }
    // Told after the lock is released: a worker woken under it would only
    // wake to block on the lock, and a busy producer pays for both switches.
    workAvailable_.notify_one();
}

void OperationQueue::cancelAllOperations()
{
    std::deque<std::function<void()>> dropped;  // destroyed after the lock is released
    std::lock_guard<std::mutex> guard(lock_);
    dropped.swap(pending_);
    if (running_ == 0)
        allDone_.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    if (tCurrentQueue == this) {
        VLOG_WARN("queue %s: wait from its own operation ignored", name_.c_str());
        return;
    }
    std::unique_lock<std::mutex> lk(lock_);
    allDone_.wait(lk, [this] { return (pending_.empty() && running_ == 0) || stopping_; });
}

size_t OperationQueue::operationCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return pending_.size() + running_;
}

void OperationQueue::workerMain()
{
    // The operation may end the queue: what is said of it after that names
    // the queue from the worker's own copy.
    const std::string name = name_;
    // Linux thread names hold 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    tCurrentQueue = this;
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
        ++idle_;
        workAvailable_.wait(lk, [this] { return stopping_ || !pending_.empty(); });
        --idle_;
        if (stopping_)
            return;
        std::function<void()> op = std::move(pending_.front());
        pending_.pop_front();
        ++running_;
        lk.unlock();
        try {
            op();
        } catch (...) {
            ThrownWork::caught("queue " + name + ": operation");
        }
        op = nullptr;
        // The operation, or what it held, may have ended the queue itself.
        if (tCurrentQueue != this)
            return;
        lk.lock();
        --running_;
        if (running_ == 0 && pending_.empty())
            allDone_.notify_all();
    }
}

} // namespace platform
