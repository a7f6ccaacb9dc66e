/*
 * Keeps the one opener for the whole process in a function-local static, made on first use, so
 * that installing and opening reach the same object.
 */
#include "live_room/VMDirectRechargeOpener.h"

#include "app_kit/InstalledOpener.h"

namespace VMDirectRechargeOpener {

namespace {

InstalledOpener<void(const Request&)>& installed()
{
    static InstalledOpener<void(const Request&)> opener("recharge: no recharge screen to open");
    return opener;
}

} // namespace

void open(const Request& request) { installed().open(request); }

void setOpener(Opener opener) { installed().install(std::move(opener)); }

} // namespace VMDirectRechargeOpener
