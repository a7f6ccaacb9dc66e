// The message-push sink: decodes a pushed message by its text type and hands
// it to the room client. Kernel thread; stateless.
#pragma once

#include "RoomKernel/interface/ISdkProcess.h"

class CMpsProcess : public IMpsProcess {
public:
    void OnMpsNotify(uint8_t abyTextType, const char* apText) override;
};
