// A task that may be told not to do its work (the kernel's tasks ignore it).
// Same threads as Task.
#pragma once

#include "RoomKernel/task/Task.h"

class CancelableTask : public Task {
public:
    virtual void Cancel() = 0;
};
