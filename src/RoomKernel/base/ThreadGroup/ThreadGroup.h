// Starts the kernel's named, detached threads and keeps a record of each.
// Start may be called from any thread; the group never stops its threads, a
// thread ends by returning from its function. A thread's record stays valid
// until that thread has returned, even when the group is gone first.
#pragma once

#include <cstdint>
#include <memory>
#include <sys/timeb.h>
#include <vector>

#include "RoomKernel/base/ThreadGroup/CEvent.h"
#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"

class ThreadGroup;

// What a thread function receives: the address of its own record. The user
// argument comes first, so a function may take the record as a pointer to it.
struct STRU_THREAD_INFO {
    void* pUserArg;
    ThreadGroup* pThreadGroup;
    char szName[72];      // "<index>号<name>" in GB18030, at most 71 bytes
    uint32_t iIndex;
    int32_t iValue;
    timeb tStartTime;
};

using ThreadFunc = void* (*)(void*);

class ThreadGroup {
public:
    enum { THREAD_STACK_SIZE = 2000000 };

    ThreadGroup();
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Starts aiCount threads running apThreadFunc, each with a record holding
    // apUserArg, its index, aiValue and (when apName is given) the name
    // "<index>\xBA\xC5<apName>". Answers the number of threads really started.
    int32_t Start(ThreadFunc apThreadFunc, void* apUserArg, uint32_t aiCount, const char* apName, int32_t aiValue);

    CEvent& GetEvent() { return m_oEvent; }

private:
    std::vector<std::shared_ptr<STRU_THREAD_INFO>> m_vecThreads;
    CEvent m_oEvent;
    CRecursiveMutex m_oMutex;
    bool m_bFirstStart = true;
};
