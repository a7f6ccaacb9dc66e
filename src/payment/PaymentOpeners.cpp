/*
 * Routes result popup requests through a single replaceable opener shared by the whole process.
 */
#include "payment/PaymentOpeners.h"

#include "app_kit/InstalledOpener.h"

namespace XXClearResultOpener {

namespace {

// Built on first use, so setOpener works even during another file's static initialisation.
InstalledOpener<void(ui::UIViewController&, bool, const std::string&)>& installed()
{
    static InstalledOpener<void(ui::UIViewController&, bool, const std::string&)> opener("result popup: none installed");
    return opener;
}

} // namespace

void present(ui::UIViewController& from, bool bSuc, const std::string& image) { installed().open(from, bSuc, image); }

void setOpener(Opener opener) { installed().install(std::move(opener)); }

} // namespace XXClearResultOpener
