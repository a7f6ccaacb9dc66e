// How many requests of every HTTP client are still out: sent, and their
// completions neither run nor dropped. What a start-up waits for before it
// calls itself done. The main loop is woken each time the count falls to
// zero. Any thread.
#pragma once

#include <cstdint>

namespace platform {

int64_t httpRequestsInFlight();

} // namespace platform
