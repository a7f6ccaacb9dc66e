// Stands in for the home screen (home and search) until that screen is built: a base screen with its
// title and a centred label naming it, so the shell and the snapshots show
// where it will be. Main thread only.
#pragma once

#include "app/shell/BSViewController.h"
#include "platform/ui/UILabel.h"

class XXHomeCtrl : public BSViewController {
public:
    XXHomeCtrl() { setTitle("主页"); }
    std::string className() const override { return "XXHomeCtrl"; }
    void viewDidLoad() override
    {
        BSViewController::viewDidLoad();
        auto label = ui::make<ui::UILabel>(ui::Rect(0, 0, view().bounds().width(), 40));
        label->setText("主页");
        label->setTextAlignment(platform::TextAlignment::Center);
        label->setTextColor(ui::rgb(135, 135, 135));
        label->setCenter(ui::Point{view().bounds().width() / 2, view().bounds().height() / 3});
        view().addSubview(label);
    }
};
