// Round-trip measurement to media servers: sends an RTCP sender report
// (RFC 3550) through the engine's end point and, when a server's receiver
// report names it in its LSR field, writes the round trip into that report's
// media message. Owned by the chat-room video object. Probe runs on the
// caller's thread without the engine mutex; the receiver reports arrive on the
// end point's threads. Its own mutex guards the pending probes and the end
// point, and is taken after the engine mutex, never before it.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace cohost {

class IEndPoint;
struct STRU_RECEIVER_REPORT_MSG;

class CLatencyProbe {
public:
    enum { REPORT_BYTES = 28 };
    // A probe no report answered within this many milliseconds is dropped:
    // the server did not hear it or will not answer.
    enum { PROBE_TIMEOUT_MS = 10000 };

    void SetEndPoint(IEndPoint* apEndPoint);
    // Forgets the end point and every pending probe.
    void Reset();

    // Answers the end point's send answer, or 0 without an end point.
    int32_t Probe(const char* apAddress, uint16_t ausPort, int64_t ai64ServerID);
    // True when the report answers a pending probe: its round trip (ms) is
    // then written into the message and the probe is dropped.
    bool MatchReport(STRU_RECEIVER_REPORT_MSG& arReport);

    // Probes still waiting for their report (expired ones not counted).
    size_t GetPendingCount();

    // The sender report of a probe at an NTP time (seconds since 1900 and a
    // 32-bit fraction), synchronisation source 0, zero counts.
    static void BuildReport(uint8_t (&arReport)[REPORT_BYTES], uint32_t auNtpSeconds, uint32_t auNtpFraction);

private:
    struct STRU_PENDING_PROBE {
        int64_t i64ServerID = 0;
        std::string strAddress;
        uint16_t usPort = 0;
        uint64_t u64SendMs = 0;
        uint8_t abyReport[REPORT_BYTES] = {};
    };

    // Drops the probes sent longer than the time-out ago; under moMutex.
    void ExpireLocked(uint64_t au64NowMs);

    std::mutex moMutex;
    IEndPoint* mpEndPoint = nullptr;
    std::list<STRU_PENDING_PROBE> mlstPending;
};

} // namespace cohost
