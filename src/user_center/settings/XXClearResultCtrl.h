// A short popup confirming a finished action with a picture (a cleared
// cache, a paid recharge): it dims the screen, slides the picture up from the
// bottom with a small bounce, and goes by itself half a second later or at
// the first tap after the entrance, sliding the picture down again. Presented
// without animation over the presenter, which stays drawn beneath. A new
// popup for every presentation. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"

#include <memory>
#include <string>

class XXClearResultCtrl : public BSViewController {
public:
    static constexpr const char* kDefaultImage = "clearCacheSuc";
    // The picture's top edge at rest, and the bounce's two turning points.
    static constexpr double kRestY = 219;
    static constexpr double kBounceUpY = 214;
    static constexpr double kBounceDownY = 224;
    static constexpr double kStep = 0.2;
    static constexpr double kWait = 0.5;
    static constexpr double kExit = 0.5;

    XXClearResultCtrl() = default;
    ~XXClearResultCtrl() override;
    std::string className() const override { return "XXClearResultCtrl"; }

    bool bSuc() const { return m_bSuc; }
    void setBSuc(bool suc) { m_bSuc = suc; }
    const ui::UIImagePtr& image() const { return m_image; }
    void setImage(ui::UIImagePtr image) { m_image = std::move(image); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Starts the exit (the tap's and the delayed call's action).
    void dissMissCtrl();

    // The tests' reading.
    ui::UIImageView* centerView() const { return m_centerView.get(); }
    ui::UIView* alphaView() const { return m_alphaView.get(); }
    bool waitingForTap() const { return m_gesture != nullptr; }

    // Presents a new popup over from, as the settings screen and the recharge
    // screen do: over the presenter's content, without animation. An empty
    // image name keeps the popup's own picture.
    static void present(ui::UIViewController& from, bool bSuc, const std::string& imageName);

private:
    void entranceDone();

    bool m_bSuc = false;
    ui::UIImagePtr m_image;
    std::shared_ptr<ui::UIView> m_alphaView;
    std::shared_ptr<ui::UIImageView> m_centerView;
    std::shared_ptr<ui::UITapGestureRecognizer> m_gesture;
    platform::MainLoop::Handle m_delayed = 0;
};
