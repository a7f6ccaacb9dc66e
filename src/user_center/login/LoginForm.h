// The base of a form on the login road (phone, maker account, registration,
// and the profile completion after them): the form's life owns the work it
// starts, a login among it. When it goes, by whatever road
// (its back button, Escape, the console's back, a swipe, its navigation
// closed or replaced), the callables it handed out are dropped and the
// attempt it started ends unless it has logged somebody in, so its answer
// logs nobody in; the loading indicator it put up for it comes down with
// it. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "platform/CallbackScope.h"
#include "platform/LoginAttempt.h"

#include <utility>

class LoginForm : public BSViewController {
public:
    ~LoginForm() override;
    void viewDidDisappear(bool animated) override;

protected:
    // fn, run only while the form is up. The form lives across the session
    // its login ends and the one it begins: the attempt keeps to its own.
    template <class Fn>
    auto bound(Fn fn) const
    {
        return m_scope.bind(std::move(fn));
    }
    // The attempt the form's login began, ended with the form.
    void attempting(platform::LoginAttempt attempt) { m_attempt = attempt; }
    // The indicator over the form while its request is on its way.
    void showLoading();
    void hideLoading();

private:
    // Neither in a window nor on its way into one through its containers.
    bool gone();
    void end();

    platform::LoginAttempt m_attempt;
    bool m_loading = false;
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
