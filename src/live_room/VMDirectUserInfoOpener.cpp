#include "live_room/VMDirectUserInfoOpener.h"

#include "platform/Log.h"

namespace VMDirectUserInfoOpener {

namespace {

struct Handlers {
    Handler installed;
    Handler fallback;
};

Handlers& handlers()
{
    static Handlers instance;
    return instance;
}

} // namespace

void open(const Request& request)
{
    if (!request.item)
        return;
    auto& h = handlers();
    if (h.installed) {
        h.installed(request);
        return;
    }
    if (h.fallback) {
        h.fallback(request);
        return;
    }
    VLOG_INFO("user card: no card to open");
}

void setHandler(Handler handler)
{
    handlers().installed = std::move(handler);
}

void setDefaultHandler(Handler handler)
{
    handlers().fallback = std::move(handler);
}

} // namespace VMDirectUserInfoOpener
