#include "account_service/OPZORPProcess.h"

#include "account_service/VMZORPWebClientManager.h"
#include "platform/MainLoop.h"

bool OPZORPProcess::GetInterface(int32_t aiId, void** appInterface)
{
    (void)aiId;
    *appInterface = static_cast<IOBaseProcess*>(&m_oBaseProcess);
    return true;
}

void OPZORPProcess::SwitchThread()
{
    // The kernel's own turn on the main thread, whoever is logged in: a
    // log-out's answers come this way too, and its sink checks each event.
    platform::MainLoop::main().post(
        platform::sessionFree([] { VMZORPWebClientManager::defaultWebClient().switchTheard(); }));
}
