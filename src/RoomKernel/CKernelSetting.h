// Settings the host may give the kernel before it builds anything with them.
// The body cipher key is read when a CBlowfish is keyed (at construction), so
// a change reaches only ciphers built afterwards. Any thread.
#pragma once

#include <string>

#include "RoomKernel/base/KernelLog.h"

class CKernelSetting {
public:
    // The 8-character key of the room-server frame bodies, the co-host
    // tunnel and the word-list file; the server expects the default.
    static std::string GetBodyCipherKey();
    static void SetBodyCipherKey(const std::string& astrKey);

    static const char* const DEFAULT_BODY_CIPHER_KEY;

    // Where the kernel's diagnostic lines go (the host's log); an empty sink
    // sends them to standard error again.
    static void SetLogSink(KernelLogSink aSink);
};
