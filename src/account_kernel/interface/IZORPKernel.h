// The account kernel as its host binds it: the host sets its process (sink
// provider), asks for the request interface (100) and runs the kernel's
// queued receive tasks on its own thread when asked to (SwitchThread).
#pragma once

#include <cstdint>

class IZORPProcess;

class IZORPKernel {
public:
    virtual ~IZORPKernel() = default;
    virtual bool GetInterface(int32_t aiId, void** appInterface) = 0;
    // Must precede the first login.
    virtual void SetProcess(IZORPProcess* apProcess) = 0;
    virtual void RunTasks() = 0;
};
