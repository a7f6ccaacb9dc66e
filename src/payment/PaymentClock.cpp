#include "payment/PaymentClock.h"

#include "platform/MainLoop.h"

#include <chrono>

namespace PaymentClock {

double secondsSince1970()
{
    using namespace std::chrono;
    const double loopNow = duration<double>(platform::MainLoop::main().now()).count();
    // The wall time the loop's zero stands for, read once.
    static const double base = duration<double>(system_clock::now().time_since_epoch()).count() - loopNow;
    return base + loopNow;
}

} // namespace PaymentClock
