/*
 * Each method touches the deque under the mutex, but Run and the destructor first swap it into a
 * local, so task code executes unlocked.
 */
#include "RoomKernel/task/TaskQueue.h"

TaskQueue::~TaskQueue()
{
    std::deque<std::unique_ptr<Task>> pending;
    {
        CAutoLock lock(m_oMutex);
        pending.swap(m_dequeTasks);
    }
    // Freed outside the lock: a task's destructor may post again.
}

void TaskQueue::PostTask(Task* apTask)
{
    if (apTask == nullptr) return;
    // Owned before locking, so the task is freed if push_back throws.
    std::unique_ptr<Task> pTask(apTask);
    CAutoLock lock(m_oMutex);
    m_dequeTasks.push_back(std::move(pTask));
}

bool TaskQueue::IsEmpty()
{
    CAutoLock lock(m_oMutex);
    return m_dequeTasks.empty();
}

void TaskQueue::Run()
{
    std::deque<std::unique_ptr<Task>> running;
    {
        CAutoLock lock(m_oMutex);
        if (m_dequeTasks.empty()) return;
        running.swap(m_dequeTasks);
    }
    for (auto& pTask : running) {
        pTask->Run();
        pTask.reset();
    }
}
