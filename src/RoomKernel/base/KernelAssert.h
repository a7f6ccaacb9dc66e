// Programming errors inside the kernel stop the program with the source file
// and function named, whatever the build type. Data from the network never
// reaches one of these.
#pragma once

[[noreturn]] void KernelAssertFailed(const char* apText, const char* apSource, const char* apFunction);

#define KERNEL_ASSERT(cond, text, source)                      \
    do {                                                       \
        if (!(cond)) KernelAssertFailed(text, source, __func__); \
    } while (0)
