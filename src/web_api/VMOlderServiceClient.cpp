#include "web_api/VMOlderServiceClient.h"

#include "foundation/VMUitily.h"
#include "model/VMHotUserThemeItem.h"
#include "model/VMRecommentAppItem.h"

VMOlderServiceClient& VMOlderServiceClient::defaultClient()
{
    // Never destroyed, as the core: replies still in flight at exit may end into it.
    static auto* client = new VMOlderServiceClient;
    return *client;
}

VMOlderServiceClient::VMOlderServiceClient()
{
    nnewVersion = core().currentVersion;
    activityList = VMUitily::defaultUitily().localJsonWithFileName("path_activityList").value_or(nullptr);
    periousActivityList = activityList;
}
