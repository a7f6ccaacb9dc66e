#include "live_room/XXComplainOpener.h"

#include "platform/Log.h"

namespace XXComplainOpener {

namespace {

Handler& installed()
{
    static Handler handler;
    return handler;
}

} // namespace

void push(ui::UINavigationController& navigation, int64_t userId)
{
    if (installed())
        installed()(navigation, userId);
    else
        VLOG_INFO("report screen: no opener installed");
}

void setHandler(Handler handler) { installed() = std::move(handler); }

} // namespace XXComplainOpener
