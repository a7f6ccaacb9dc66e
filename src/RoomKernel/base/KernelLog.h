// The kernel's diagnostic lines. The kernel sees nothing of the host, so its
// lines go to standard error; any thread may log.
#pragma once

void KernelLog(const char* apFormat, ...) __attribute__((format(printf, 1, 2)));
