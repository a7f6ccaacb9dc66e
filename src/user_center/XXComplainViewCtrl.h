// The report screen the user card pushes: the logged-in user reports a user
// for one of six fixed reasons, or for a reason of his own of at most 40
// UTF-16 units typed in the box under them, and submits. A successful report
// pops the screen; a refusal is toasted and the same choice can be sent
// again. While the box has the keyboard the screen slides up by the
// keyboard's height. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "platform/ui/KeyboardObserver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextView.h"
#include "web_api/NSObjectXX.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class XXComplainViewCtrl : public BSViewController,
                           public ui::UITableViewDataSource,
                           public ui::UITableViewDelegate,
                           public ui::UITextViewDelegate,
                           public ui::KeyboardObserver {
public:
    static constexpr int kMaxLength = 40;
    static constexpr double kTop = 64;
    static constexpr const char* kPlaceholder = "快来伸张一下小伙伴的正义感...";

    struct Reason {
        std::string text;
        bool selected = false;
    };

    XXComplainViewCtrl() = default;
    ~XXComplainViewCtrl() override;
    std::string className() const override { return "XXComplainViewCtrl"; }

    int64_t userID() const { return _userID; }
    void setUserID(int64_t userId) { _userID = userId; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void touchesBegan(ui::Point p) override;

    void buildLayout();
    void doTableClick();
    void doComplain();

    // Table.
    size_t numberOfRows(ui::UITableView&, size_t) override { return _dataArray.size(); }
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath) override { return 50; }
    void didSelectRow(ui::UITableView&, ui::IndexPath path) override;

    // Text view.
    bool textViewShouldBeginEditing(ui::UITextView&) override;
    bool shouldChangeText(ui::UITextView&, size_t location, size_t length, const std::string& replacement) override;
    void textViewDidChange(ui::UITextView&) override;
    void textViewDidEndEditing(ui::UITextView&) override;

    // Keyboard.
    void keyboardWillZovu(ui::Rect frame, double duration, int curve) override;
    void keyboardWillHide(ui::Rect frame, double duration, int curve) override;

    int selectRow() const { return _selectRow; }
    const std::vector<Reason>& reasons() const { return _dataArray; }
    const std::shared_ptr<ui::UITableView>& tableView() const { return _tableView; }
    const std::shared_ptr<ui::UITextView>& textView() const { return _textView; }
    const std::shared_ptr<ui::UILabel>& counter() const { return _labelTip; }
    const std::shared_ptr<ui::UIButton>& submitButton() const { return _submitButton; }
    NSObjectXX& webApi() { return m_webApi; }

private:
    std::shared_ptr<ui::UIView> makeHeaderView();
    std::shared_ptr<ui::UIView> makeFooterView();
    void moveViewTo(double y, double duration);

    int64_t _userID = 0;
    std::vector<Reason> _dataArray;
    int _selectRow = 0;
    int _count = 0;
    std::shared_ptr<ui::UITableView> _tableView;
    std::shared_ptr<ui::UITextView> _textView;
    std::shared_ptr<ui::UILabel> _placeLabel;
    std::shared_ptr<ui::UILabel> _labelTip;
    std::shared_ptr<ui::UIImageView> _imageViewForOther;
    std::shared_ptr<ui::UIButton> _submitButton;
    NSObjectXX m_webApi;
};
