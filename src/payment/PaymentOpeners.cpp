#include "payment/PaymentOpeners.h"

#include "platform/Log.h"

namespace VMCommonWebViewOpener {

namespace {
Handler& installed()
{
    static Handler handler;
    return handler;
}
} // namespace

void SetTitleAndURL(ui::UIViewController& from, const std::string& title, const std::string& url)
{
    if (installed())
        installed()(from, title, url);
    else
        VLOG_INFO("web page: no screen to open for %s", title.c_str());
}

void setHandler(Handler handler) { installed() = std::move(handler); }

} // namespace VMCommonWebViewOpener

namespace XXClearResultOpener {

namespace {
Handler& installed()
{
    static Handler handler;
    return handler;
}
} // namespace

void present(ui::UIViewController& from, bool bSuc, const std::string& image)
{
    if (installed())
        installed()(from, bSuc, image);
    else
        VLOG_INFO("result popup: none installed");
}

void setHandler(Handler handler) { installed() = std::move(handler); }

} // namespace XXClearResultOpener
