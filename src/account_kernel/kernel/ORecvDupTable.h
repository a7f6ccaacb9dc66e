// Recognises a received pack seen within the last 48 seconds (same user id,
// sequence, sender address and port, data length), so that a reply the
// server repeats is dispatched once. Called on the thread that runs the
// kernel's tasks; locked, so any thread may call it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>

#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"

class OPackRecord;

class ORecvDupTable {
public:
    enum { EXPIRY_SECONDS = 48, BUCKETS = 8192 };

    // afNowMs: the kernel's wall clock in milliseconds.
    explicit ORecvDupTable(std::function<int64_t()> afNowMs) : m_fNowMs(std::move(afNowMs)) {}

    // 1 when the pack is new (it is entered), -1 for a duplicate (its entry
    // is refreshed) or no record.
    int32_t Check(const OPackRecord* apRecord);

private:
    struct Entry {
        int64_t i64UserId;
        uint16_t wSequence;
        uint32_t dwAddress;
        uint16_t wPort;
        uint32_t dwDataLen;
        int32_t iTime;
    };

    std::function<int64_t()> m_fNowMs;
    CRecursiveMutex m_oMutex;
    std::array<std::list<Entry>, BUCKETS> m_aBuckets;
};
