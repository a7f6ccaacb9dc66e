/*
 * Ends a form's callbacks, login attempt and loading indicator once its outermost container has
 * left the window or the form is destroyed.
 */
#include "user_center/login/LoginForm.h"

#include "app_kit/UIViewControllerHUD.h"

LoginForm::~LoginForm() { end(); }

void LoginForm::viewDidDisappear(bool animated)
{
    BSViewController::viewDidDisappear(animated);
    if (gone())
        end();
}

bool LoginForm::gone()
{
    ui::UIViewController* outermost = this;
    while (outermost->parentViewController())
        outermost = outermost->parentViewController();
    return !outermost->isViewLoaded() || outermost->view().window() == nullptr;
}

void LoginForm::showLoading()
{
    m_loading = true;
    HUD::zovuLoadingWithMessage(*this, "");
}

void LoginForm::hideLoading()
{
    if (std::exchange(m_loading, false))
        HUD::hideLoading(*this);
}

// Can run twice, from viewDidDisappear and then the destructor; the exchanges leave an empty
// attempt and a false flag.
void LoginForm::end()
{
    m_scope.invalidate();
    std::exchange(m_attempt, {}).abandon();
    hideLoading();
}
