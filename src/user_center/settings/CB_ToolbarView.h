// The bar over the birthday picker: a toolbar with "取消" at the left and
// "完成" at the right, which it reports to its delegate. The bar always
// starts at x 0. Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

class CB_ToolbarView;

class CB_ToolbarViewDelegate {
public:
    virtual ~CB_ToolbarViewDelegate() = default;
    virtual void didFinashed(CB_ToolbarView& bar) = 0;
    virtual void didCanceled(CB_ToolbarView& bar) = 0;
};

class CB_ToolbarView : public ui::UIView {
public:
    explicit CB_ToolbarView(ui::Rect frame);
    std::string className() const override { return "CB_ToolbarView"; }

    // Held weakly: a bar left on the window never keeps its screen alive.
    void setDelegate(std::weak_ptr<CB_ToolbarViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<CB_ToolbarViewDelegate> delegate() const { return m_delegate.lock(); }

    void cancelAction();
    void compelteAction();

    ui::UIToolbar& myToolbar() { return *m_myToolbar; }
    ui::UIButton& cancelButton() { return *m_cancel; }
    ui::UIButton& doneButton() { return *m_done; }

private:
    std::shared_ptr<ui::UIToolbar> m_myToolbar;
    std::shared_ptr<ui::UIButton> m_cancel;
    std::shared_ptr<ui::UIButton> m_done;
    std::weak_ptr<CB_ToolbarViewDelegate> m_delegate;
};
