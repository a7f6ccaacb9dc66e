// The about screen the settings screen pushes: the app's logo and the line
// with its version under it. Stores and sends nothing. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <memory>
#include <string>

class XXAboutCtrl : public BSViewController {
public:
    static constexpr double kTop = 100;
    static constexpr double kHeight = 100;

    std::string className() const override { return "XXAboutCtrl"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The line under the logo for a short version ("CFBundleShortVersionString").
    static std::string versionText(const std::string& shortVersion);

    ui::UIImageView* logoImageView() const { return m_logoImageView.get(); }
    ui::UILabel* versionLable() const { return m_versionLable.get(); }

private:
    std::shared_ptr<ui::UIView> m_bkView;
    std::shared_ptr<ui::UIImageView> m_logoImageView;
    std::shared_ptr<ui::UILabel> m_versionLable;
};
