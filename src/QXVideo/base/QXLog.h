// The engine's step log: "Class::Method text" lines on standard output, as
// every engine class writes them. Any thread may log; a line is written whole.
// Not for the host's logs: the engine never sees the platform layer.
#pragma once

#include <cstdarg>

namespace qxvideo {

// printf-style; a text without its own closing newline is given one.
void QXLog(const char* apFormat, ...) __attribute__((format(printf, 1, 2)));

// Per-frame steps are many: tests and benchmarks may silence the log.
void QXLogEnable(bool abEnabled);
bool QXLogEnabled();

} // namespace qxvideo
