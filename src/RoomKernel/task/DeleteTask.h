// A task that frees a buffer the task before it used (a received record copied
// for a RunnableMethod). The buffer is freed when the task runs, or with the
// task when a queue drops it unrun. Same threads as Task.
#pragma once

#include <memory>

#include "RoomKernel/task/CancelableTask.h"

template <class T>
class DeleteTask : public CancelableTask {
public:
    // Takes ownership of an array made with new[].
    explicit DeleteTask(T* apObj) : m_pObj(apObj) {}

    void Run() override { m_pObj.reset(); }
    void Cancel() override {}

private:
    std::unique_ptr<T[]> m_pObj;
};
