#include "live_room/VMDirectRechargeOpener.h"

#include "platform/Log.h"

namespace VMDirectRechargeOpener {

namespace {

Handler& installed()
{
    static Handler handler;
    return handler;
}

} // namespace

void open(const Request& request)
{
    if (const auto& handler = installed()) {
        handler(request);
        return;
    }
    VLOG_INFO("recharge: no recharge screen to open");
}

void setHandler(Handler handler)
{
    installed() = std::move(handler);
}

} // namespace VMDirectRechargeOpener
