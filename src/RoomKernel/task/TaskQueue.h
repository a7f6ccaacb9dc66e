// The kernel's hand-off of work: any thread posts, one thread at a time runs.
// The lock is held only to append or to take the pending list, never while a
// task runs, so a running task may post more (they run on the next Run).
#pragma once

#include <deque>
#include <memory>

#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"
#include "RoomKernel/task/Task.h"

class TaskQueue : public Task {
public:
    TaskQueue() = default;
    // Deletes the pending tasks without running them.
    ~TaskQueue() override;
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Takes ownership of apTask (a null task is ignored).
    void PostTask(Task* apTask);

    // Runs, in order, the tasks pending when it starts, deleting each after it ran.
    void Run() override;

    bool IsEmpty();

private:
    std::deque<std::unique_ptr<Task>> m_dequeTasks;
    CRecursiveMutex m_oMutex;
};
