// The host as the account kernel sees it: hands out the one account sink
// (whatever id is asked) and, when the kernel has queued received packs,
// queues the account client's switchTheard to the main loop without waiting.
// One static instance, formed before main and never destroyed; the network
// thread calls SwitchThread, the kernel's host thread GetInterface.
#pragma once

#include "account_kernel/interface/IZORPProcess.h"
#include "account_service/PIOBaseProcess.h"

class OPZORPProcess : public IZORPProcess {
public:
    bool GetInterface(int32_t aiId, void** appInterface) override;
    void SwitchThread() override;

private:
    PIOBaseProcess m_oBaseProcess;
};
