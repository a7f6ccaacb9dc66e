// What every picker popup shares: a 260-point white bar docked at the bottom
// edge with "取消" and "确定" above its wheel, the cancel and confirm
// actions (both dismiss by sliding down first), and the wheel's answers over
// columns of PikerInfo rows, each column 100 points wide. The members fill
// the columns and say what a confirmation hands on. Main thread only.
#pragma once

#include "app_kit/alerts/BSAlertView.h"
#include "app_kit/pickers/PikerInfo.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIPickerView.h"

#include <functional>
#include <vector>

class PikerBar : public BSAlertView, public ui::UIPickerViewDataSource, public ui::UIPickerViewDelegate {
public:
    using CancelBlock = std::function<void()>;

    static constexpr double kHeight = 260;
    static constexpr double kButtonBarHeight = 44;
    static constexpr double kButtonWidth = 80;
    static constexpr double kColumnWidth = 100;

    std::string className() const override { return "PikerBar"; }
    // The resting place is on the bottom edge of the main screen.
    ui::Point centerWithAnimation(int kind) override;
    void cancelButtonAction(ui::UIControl& sender);
    void calculateButtonAction(ui::UIControl& sender);

    ui::UIButton& cancelButton() { return *m_cancelButton; }
    ui::UIButton& confirmButton() { return *m_confirmButton; }

    int numberOfComponentsInPickerView(ui::UIPickerView&) override { return int(m_columns.size()); }
    int pickerViewNumberOfRowsInComponent(ui::UIPickerView&, int component) override;
    std::string pickerViewTitleForRow(ui::UIPickerView&, int row, int component) override;
    double pickerViewWidthForComponent(ui::UIPickerView&, int) override { return kColumnWidth; }

protected:
    explicit PikerBar(CancelBlock cancel);
    // Puts the wheel under the buttons.
    void setWheel(const std::shared_ptr<ui::UIView>& wheel);
    // A row wheel answering from the columns.
    std::shared_ptr<ui::UIPickerView> makeRowWheel();
    // After the dismissal has started, when there is a confirm block: take
    // the selected rows and call it.
    virtual bool hasConfirmBlock() const = 0;
    virtual void confirmed() = 0;

    // The first row of the column whose key (ID) or text (content) equals
    // the given one, else row 0.
    static int rowWithID(const std::vector<PikerInfoPtr>& rows, const std::string& id);
    static int rowWithContent(const std::vector<PikerInfoPtr>& rows, const std::string& content);
    // The selected row of a column of the wheel, when it has one.
    PikerInfoPtr selectedInfo(ui::UIPickerView& wheel, int column) const;
    // Rows numbered from first to last: ID "%ld" of n, the content the
    // formatter gives, number n.
    static std::vector<PikerInfoPtr> numberedRows(int first, int last, const std::function<std::string(int)>& content);

    std::vector<std::vector<PikerInfoPtr>> m_columns;

private:
    CancelBlock m_cancelBlock;
    std::shared_ptr<ui::UIButton> m_cancelButton;
    std::shared_ptr<ui::UIButton> m_confirmButton;
};
