#include "live_room/XXAPMOpener.h"

#include "platform/Log.h"

namespace XXAPMOpener {

namespace {

Handler& installed()
{
    static Handler handler;
    return handler;
}

} // namespace

void push(ui::UINavigationController& navigation)
{
    if (installed())
        installed()(navigation);
    else
        VLOG_INFO("song list: no opener installed");
}

void setHandler(Handler handler) { installed() = std::move(handler); }

} // namespace XXAPMOpener
