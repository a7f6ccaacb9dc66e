// The first screen of a user who is not logged in: a slowly panning picture
// under one button per outside-account login, the phone login and the terms
// page. It is the root of the login navigation; every login started here ends
// on the tab bar. Main thread only.
//
// The chooser does not log in itself: the outside-account client, the phone
// login and the maker-account screen do.
#pragma once

#include "app_kit/BSViewController.h"
#include "platform/CallbackScope.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIImageView.h"
#include "user_center/login/VMTheThirdLogin.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class XXLoginCtrl : public BSViewController {
public:
    struct LoginRow {
        std::string TITLE;
        std::string IMAGE;
        std::string SELNAME;
    };
    static constexpr int kRowTagBase = 10010;
    static constexpr double kRowSpacingWidth = 50;  // the spacing assumes buttons of this width
    static constexpr std::chrono::milliseconds kPanInterval{80};
    static constexpr double kPanStep = 0.5;

    XXLoginCtrl() = default;
    ~XXLoginCtrl() override;
    std::string className() const override { return "XXLoginCtrl"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void buildLayout();
    void rebuildLayout();
    void doScroll();
    void doThirdLoginClick(ui::UIView& sender);
    void doLoginByWechat();
    void doLoginByQQ();
    void doLoginByWeibo();
    void doLoginByVelmora();
    void doPhoneLogin();
    void doZovuProvisions();

    // The rows the current settings give, in button order.
    static std::vector<LoginRow> loginRows();
    const std::vector<LoginRow>& thirdLoginData() const { return m_thirdLoginData; }
    bool panning() const { return m_timer.has_value(); }

    // Whether the network is reachable at all, as the shell knows it; without
    // a check installed it is taken as reachable.
    static void setReachabilityCheck(std::function<bool()> check);

private:
    void scrollStep();
    // The block of an outside login started here: home on 1, the message as
    // a toast otherwise; nothing once the chooser is gone.
    VMTheThirdLogin::Callback homeOrToast();

    std::vector<LoginRow> m_thirdLoginData;
    std::shared_ptr<ui::UIImageView> m_bgImageView;
    std::optional<platform::MainLoop::Handle> m_timer;
    bool m_isLeft = false;
    // The chooser lives across sessions (it is the gate): its callables keep
    // to its life, the logins it starts to their attempts.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
