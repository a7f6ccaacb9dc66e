// A periodic worker thread: calls its callback every period ms, catching up
// on ticks a delay made it miss. It sleeps in steps of the largest divisor of
// the period up to 9 ms, so a stop takes effect within one step. The video
// output devices and the wave player each own one. It asks for round-robin
// real-time scheduling and, where the process may not have it, runs at the
// normal policy instead (logged once per process).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace cohost {

class CPeriod {
public:
    using Callback = void (*)(void* apUser);

    CPeriod() = default;
    virtual ~CPeriod();
    CPeriod(const CPeriod&) = delete;
    CPeriod& operator=(const CPeriod&) = delete;

    void SetCallback(Callback apCallback, void* apUser);
    // Answers 1, or −1 when no thread could be made.
    int32_t Start(uint32_t auPeriodMs);
    void Resume() { mbPause.store(false); }
    void Pause() { mbPause.store(true); }
    void DeleteThreadPeriod();

    static uint32_t SleepStep(uint32_t auPeriodMs);
    bool IsRunning() const { return mbHasThread; }
    uint64_t GetTicks() const { return muTicks.load(); }
    bool IsRealTime() const { return mbRealTime; }

private:
    static void* PeriodThreadFunc(void* apSelf);
    void Run();

    Callback mpCallback = nullptr;
    void* mpUser = nullptr;
    uint32_t muPeriod = 1;
    // Paused from construction until the owner resumes it.
    std::atomic<bool> mbPause { true };
    std::atomic<bool> mbStop { false };
    pthread_t mhThread {};
    bool mbHasThread = false;
    bool mbRealTime = false;
    std::atomic<uint64_t> muTicks { 0 };
};

} // namespace cohost
