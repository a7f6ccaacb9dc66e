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
    platform::MainLoop::main().post([] { VMZORPWebClientManager::defaultWebClient().switchTheard(); });
}
