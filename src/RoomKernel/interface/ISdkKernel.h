// The room-server kernel as its host sees it: the request interfaces by id
// (100 IBaseKernel, 200 IMediaKernel, 300 IValueAddedKernel, 400 IMpsKernel),
// the process that receives events, the user to log in as, and the run of
// queued work. Called on the host's threads; RunTasks on whichever thread the
// host answers ISdkProcess::SwitchThread on.
#pragma once

#include <cstdint>

class ISdkProcess;

class ISdkKernel {
public:
    virtual int32_t GetValue() = 0;
    // Stores the interface for the id into *appInterface (null first); true
    // when there is one.
    virtual bool GetInterface(int32_t aiId, void** appInterface) = 0;
    // Asks the process for its sinks; a null process is stored and asked nothing.
    virtual void SetProcess(ISdkProcess* apProcess) = 0;
    virtual void RunTasks() = 0;
    // The texts are copied; the password is kept only to derive its digest.
    virtual void SetUserInfo(int64_t ai64UserId, const char* apAccount, const char* apPassword, uint16_t awPhotoNum,
                             int32_t aiGivenGiftBase, int32_t aiGivenGiftLevel, int32_t aiReceivedGiftBase,
                             int32_t aiReceivedGiftLevel) = 0;
    // The last slot of the table has no effect; hosts built against the
    // table expect it to be there.
    virtual void Reserved() = 0;

protected:
    ~ISdkKernel() = default;
};

// The process-wide kernel: built on first use, its network thread running
// from then on, and never destroyed. Stores it into *appKernel and answers
// appKernel.
ISdkKernel** GetSdkKernel(ISdkKernel** appKernel);
