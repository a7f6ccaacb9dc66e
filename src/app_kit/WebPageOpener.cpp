/*
 * Passes the screen, title and address on unchanged to an opener kept in a function-local static,
 * which is built on first use and so is ready however early the installing call comes.
 */
#include "app_kit/WebPageOpener.h"

#include "app_kit/InstalledOpener.h"

namespace WebPageOpener {

namespace {

InstalledOpener<void(ui::UIViewController&, const std::string&, const std::string&)>& installed()
{
    static InstalledOpener<void(ui::UIViewController&, const std::string&, const std::string&)> opener(
        "web page: no opener installed");
    return opener;
}

} // namespace

void setOpener(Opener opener) { installed().install(std::move(opener)); }

void open(ui::UIViewController& from, const std::string& title, const std::string& url)
{
    installed().open(from, title, url);
}

} // namespace WebPageOpener
