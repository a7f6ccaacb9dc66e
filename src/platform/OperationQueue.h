// A named queue of operations run on worker threads of its own: serial (width
// 1) or up to maxConcurrent at once, in the order added. Workers start when
// work arrives and live as long as the queue. Any thread may add, cancel or
// wait; operations report results by posting to the main loop, never by
// waiting for it. An operation that throws, whatever it throws, is caught,
// logged and dropped, and its worker goes on with the next
// (platform/ThrownWork.h, where a test program fails its case instead).
// background() is the program's shared executor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class OperationQueue {
public:
    // Width chosen from the machine (the number of cores, at least 2).
    static constexpr int kDefaultWidth = 0;
    static constexpr int kSerial = 1;

    explicit OperationQueue(std::string name, int maxConcurrent = kDefaultWidth);
    // Drops the operations not started, waits for the running ones. From one
    // of its own operations it waits for the others, and that operation's
    // worker ends by itself once the operation returns.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const { return name_; }
    int maxConcurrentOperationCount() const { return width_; }

    void addOperation(std::function<void()> op);
    // Drops every operation not yet started; running ones finish.
    void cancelAllOperations();
    // Blocks until nothing is queued or running. From inside one of this
    // queue's own operations it would wait for itself, so it returns at once.
    void waitUntilAllOperationsAreFinished();
    // Queued plus running.
    size_t operationCount() const;

    // The program's background executor (default width, never destroyed).
    static OperationQueue& background();

private:
    void workerMain();

    const std::string name_;
    const int width_;
    mutable std::mutex lock_;
    std::condition_variable workAvailable_;
    std::condition_variable allDone_;
    std::deque<std::function<void()>> pending_;
    std::vector<std::thread> workers_;
    size_t idle_ = 0;
    size_t running_ = 0;
    bool stopping_ = false;
};

} // namespace platform
