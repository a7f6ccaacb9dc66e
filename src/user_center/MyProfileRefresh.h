// How a me page refreshes the logged-in user's profile: it asks for the
// profile of the user logged in now (nothing while nobody is); when the
// answer comes to the page (bound through it), its loading indicator goes,
// a profile of the user logged in by then is taken into that user, and the
// page hears which came of it. Main thread only.
#pragma once

#include "app_kit/UIViewControllerHUD.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "user_center/LoggedInUser.h"
#include "web_api/NSObjectXX.h"

#include <memory>
#include <string>

namespace MyProfileRefresh {

enum class Answer {
    Failed,
    // For another user than the one logged in when it came: nothing taken.
    OfAnotherUser,
    Taken,
};

// What a fetched profile of the logged-in user changes of it.
inline void takeFetchedProfile(VMCurrentUserItem& user, const VMUserItem& fetched)
{
    user.setPhoneNum(fetched.storedPhoneNum());
    user.setName(fetched.name());
    user.bAuth = fetched.bAuth;
    user.sexType = fetched.sexType;
    user.setUserIntro(fetched.storedUserIntro());
    user.birthDay = fetched.birthDay;
    user.birthMonth = fetched.birthMonth;
    user.birthYear = fetched.birthYear;
}

template <class Page>
void refresh(Page& page, NSObjectXX& webApi, void (Page::*told)(Answer))
{
    const auto user = logged_in_user::me();
    if (!user || user->ID <= 0)
        return;
    webApi.GetUserInfo(user->ID, page.bind([&page, told](bool success, std::shared_ptr<VMUserItem> fetched,
                                                          const std::string&) {
        HUD::hideLoading(page);
        const auto user = logged_in_user::me();
        if (!success || !fetched) {
            (page.*told)(Answer::Failed);
        } else if (!user || user->ID != fetched->ID) {
            (page.*told)(Answer::OfAnotherUser);
        } else {
            takeFetchedProfile(*user, *fetched);
            (page.*told)(Answer::Taken);
        }
    }));
}

} // namespace MyProfileRefresh
