// Stands in for the "me" screen (login screens and user center) until that screen is built: a base screen with its
// title and a centred label naming it, so the shell and the snapshots show
// where it will be. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "platform/ui/UILabel.h"

class XXNewPersionCtrl : public BSViewController {
public:
    XXNewPersionCtrl() { setTitle("我"); }
    std::string className() const override { return "XXNewPersionCtrl"; }
    void viewDidLoad() override
    {
        BSViewController::viewDidLoad();
        auto label = ui::make<ui::UILabel>(ui::Rect(0, 0, view().bounds().width(), 40));
        label->setText("我");
        label->setTextAlignment(platform::TextAlignment::Center);
        label->setTextColor(ui::rgb(135, 135, 135));
        label->setCenter(ui::Point{view().bounds().width() / 2, view().bounds().height() / 3});
        view().addSubview(label);
    }
};
