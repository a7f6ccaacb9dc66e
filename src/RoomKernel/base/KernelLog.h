// The kernel's diagnostic lines. The kernel sees nothing of the host: the host
// hands it a sink (CKernelSetting::SetLogSink) that puts the lines into its
// own log, with its filters; until then they go to standard error. Any thread
// may log; a sink is called on the logging thread and must not log back into
// the kernel.
#pragma once

#include <functional>
#include <string>

enum EKernelLogLevel { KERNEL_LOG_DEBUG = 0, KERNEL_LOG_INFO = 1, KERNEL_LOG_WARNING = 2, KERNEL_LOG_ERROR = 3 };

using KernelLogSink = std::function<void(EKernelLogLevel aeLevel, const std::string& astrLine)>;

// A debug line.
void KernelLog(const char* apFormat, ...) __attribute__((format(printf, 1, 2)));
void KernelLogAt(EKernelLogLevel aeLevel, const char* apFormat, ...) __attribute__((format(printf, 2, 3)));

// An empty sink restores standard error.
void SetKernelLogSink(KernelLogSink aSink);
