// The audio session's interruptions (a call, another program taking the
// sound), which the desktop announces through the sandbox's console and
// tests: the notification "AVAudioSessionInterruptionNotification" on the
// main thread, with userInfo {"AVAudioSessionInterruptionTypeKey": 1} when
// the interruption begins and 0 when it ends. Any thread may post.
#pragma once

namespace platform {

class AudioSession {
public:
    static constexpr const char* kInterruptionNotification = "AVAudioSessionInterruptionNotification";
    static constexpr const char* kInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
    enum class InterruptionType { Ended = 0, Began = 1 };

    static void postInterruption(InterruptionType type);
};

} // namespace platform
