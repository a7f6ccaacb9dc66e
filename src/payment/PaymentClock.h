// Wall-clock seconds since 1970 that move with the main loop's clock, so a
// lock time stored as a date behaves the same under the tests' virtual
// clock. Main thread.
#pragma once

namespace PaymentClock {

double secondsSince1970();

} // namespace PaymentClock
