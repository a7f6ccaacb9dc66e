#include "app/shell/AppReachability.h"

#include "platform/NotificationCenter.h"

AppReachability& AppReachability::shared()
{
    static AppReachability* reachability = new AppReachability; // lives until exit
    return *reachability;
}

void AppReachability::setStatus(int status)
{
    m_status = status;
    platform::NotificationCenter::defaultCenter().postOnMain("kReachabilityChangedNotification");
}
