// A unit of work that a kernel thread hands to whichever thread runs the
// kernel's task queue. Posted from any thread, run on one.
#pragma once

class Task {
public:
    virtual ~Task() = default;
    virtual void Run() = 0;
};
