// The phone's call events, which a Linux desktop does not have: the system's
// side (tests, the sandbox's console) announces them with post(), and every
// live CallCenter's handler hears each one on the telephony queue, a serial
// worker thread of its own, never the main thread. A centre that is gone
// hears nothing more; a handler already running finishes. Any thread.
#pragma once

#include <functional>
#include <memory>

namespace platform {

enum class CallState { Dialing, Incoming, Connected, Disconnected };

class CallCenter {
public:
    using Handler = std::function<void(CallState)>;

    explicit CallCenter(Handler handler);
    ~CallCenter();
    CallCenter(const CallCenter&) = delete;
    CallCenter& operator=(const CallCenter&) = delete;

    // A call changed state: every live centre's handler hears it.
    static void post(CallState state);
    // Blocks until every event posted so far has been handed out (tests).
    static void waitUntilDelivered();

    struct Slot;

private:
    std::shared_ptr<Slot> m_slot;
};

} // namespace platform
