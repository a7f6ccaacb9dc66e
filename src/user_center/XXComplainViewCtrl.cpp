#include "user_center/XXComplainViewCtrl.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "platform/Utf16.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/UIComplainTableCell.h"

#include <iterator>

namespace {

const char* const kReasons[] = {"色情暴力", "政治敏感", "侵犯版权", "广告营销", "冒充官方", "涉及邪教、非法气功、侮辱诽谤内容"};

const ui::Color kGreyText = ui::rgb(153, 153, 153);
const ui::Color kDarkText = ui::rgb(51, 51, 51);
const ui::Color kLine = ui::rgb(229, 229, 229);

// The box keeps its own taps from the footer's tap, which ends editing.
class ReasonTextView : public ui::UITextView {
public:
    using UITextView::UITextView;
    bool gestureRecognizerShouldBegin(const ui::UIGestureRecognizer& r) const override { return r.view() == this; }
};

std::string counterText(int count) { return std::to_string(count) + "/" + std::to_string(XXComplainViewCtrl::kMaxLength) + "字"; }

} // namespace

XXComplainViewCtrl::~XXComplainViewCtrl() { unObserveKeyboard(); }

void XXComplainViewCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController())) {
        nav->statusBarStyle = 1;
        nav->setBackImage(ui::UIImage::imageNamed("back_white"));
    }
    ui::UIApplication::sharedApplication().setStatusBarStyle(1);
    setTitle("举报");
    auto& appearance = ui::UINavigationBar::appearance();
    appearance.titleColor = ui::whiteColor();
    appearance.titleFont = platform::Font::systemFont(18);
    _count = 0;
    _selectRow = 0;
    observeKeyboard();
}

void XXComplainViewCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    buildLayout();
}

void XXComplainViewCtrl::viewDidDisappear(bool animated)
{
    BSViewController::viewDidDisappear(animated);
    unObserveKeyboard();
}

void XXComplainViewCtrl::buildLayout()
{
    // The list is made once: building it again on a later appearance would
    // show row 0 chosen while the screen still sends the earlier choice.
    if (_tableView)
        return;
    _dataArray.clear();
    for (size_t row = 0; row < std::size(kReasons); ++row)
        _dataArray.push_back({kReasons[row], row == 0});
    const double height = ui::mainScreenBounds().height();
    _tableView = ui::make<ui::UITableView>(ui::Rect(0, 0, view().bounds().width(), height - kTop));
    _tableView->setDataSource(this);
    _tableView->setTableDelegate(this);
    _tableView->setSeparatorStyle(0);
    _tableView->setBackgroundColor(ui::whiteColor());
    _tableView->setShowsVerticalScrollIndicator(false);
    view().addSubview(_tableView);
    _tableView->setTableHeaderView(makeHeaderView());
    _tableView->setTableFooterView(makeFooterView());
}

std::shared_ptr<ui::UIView> XXComplainViewCtrl::makeHeaderView()
{
    const double width = ui::mainScreenBounds().width();
    auto header = ui::make<ui::UIView>(ui::Rect(0, 0, width, 50));
    auto label = ui::make<ui::UILabel>(ui::Rect(16, (50 - 16) / 2.0, width - 16, 16));
    label->setText("请选择举报原因");
    label->setFont(platform::Font::systemFont(16));
    label->setTextColor(kGreyText);
    header->addSubview(label);
    auto line = ui::make<ui::UIView>(ui::Rect(0, 49, width, 1));
    line->setBackgroundColor(kLine);
    header->addSubview(line);
    return header;
}

std::shared_ptr<ui::UIView> XXComplainViewCtrl::makeFooterView()
{
    const double width = view().bounds().width();
    const ui::UIImagePtr normal = ui::UIImage::imageNamed("login_button_bg_normal");
    const double buttonHeight = normal ? normal->size().height : 44;

    auto footer = ui::make<ui::UIView>(ui::Rect(0, 0, width, buttonHeight + 160));
    footer->setUserInteractionEnabled(true);
    footer->addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>(action([this](ui::UIGestureRecognizer&) { doTableClick(); })));

    auto label = ui::make<ui::UILabel>(ui::Rect(16, 13, width - 16, 14));
    label->setText("其他：");
    label->setFont(platform::Font::systemFont(14));
    label->setTextColor(kDarkText);
    footer->addSubview(label);

    const ui::UIImagePtr mark = ui::UIImage::imageNamed("select");
    const ui::Size markSize = mark ? mark->size() : ui::Size{0, 0};
    _imageViewForOther = ui::make<ui::UIImageView>(mark);
    _imageViewForOther->setFrame(ui::Rect(width - 16 - markSize.width, (40 - markSize.height) / 2, markSize.width, markSize.height));
    _imageViewForOther->setHidden(true);
    footer->addSubview(_imageViewForOther);

    auto box = ui::make<ui::UIView>(ui::Rect(16, 39, width - 32, 80));
    box->setCornerRadius(10);
    box->setClipsToBounds(true);
    box->setBackgroundColor(ui::rgb(244, 244, 244));
    footer->addSubview(box);

    _textView = ui::make<ReasonTextView>(ui::Rect(16, 12, box->bounds().width() - 32, 68));
    _textView->setBackgroundColor(ui::clearColor());
    _textView->setTextColor(kGreyText);
    _textView->setFont(platform::Font::systemFont(14));
    _textView->setDelegate(this);
    _textView->setAutoresizingMask(ui::FlexibleLeftMargin);
    _textView->setTextContainerInset(ui::EdgeInsets{-7, -2, 0, 10});
    box->addSubview(_textView);

    _placeLabel = ui::make<ui::UILabel>(ui::Rect(16, 12, _textView->bounds().width(), 14));
    _placeLabel->setText(kPlaceholder);
    _placeLabel->setFont(platform::Font::systemFont(14));
    _placeLabel->setTextColor(kGreyText);
    _placeLabel->setUserInteractionEnabled(false);
    box->addSubview(_placeLabel);

    _labelTip = ui::make<ui::UILabel>(ui::Rect(width - 100, 119, 84, 20));
    _labelTip->setText(counterText(_count));
    _labelTip->setFont(platform::Font::systemFont(12));
    _labelTip->setTextColor(kGreyText);
    _labelTip->setTextAlignment(platform::TextAlignment::Right);
    footer->addSubview(_labelTip);

    _submitButton = ui::make<ui::UIButton>(ui::Rect(6, 159, width - 12, buttonHeight));
    _submitButton->setBackgroundImage(normal, ui::ControlStateNormal);
    _submitButton->setBackgroundImage(ui::UIImage::imageNamed("login_button_bg_down"), ui::ControlStateHighlighted);
    _submitButton->setTitle("确认举报", ui::ControlStateNormal);
    _submitButton->titleLabel().setFont(platform::Font::systemFont(16));
    _submitButton->setTitleEdgeInsets(ui::EdgeInsets{-15, 0, 0, 0});
    _submitButton->addTarget(
        this, action([this](ui::UIControl&) { doComplain(); }), ui::ControlEventTouchUpInside);
    footer->addSubview(_submitButton);
    return footer;
}

std::shared_ptr<ui::UITableViewCell> XXComplainViewCtrl::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    auto cell = std::dynamic_pointer_cast<UIComplainTableCell>(table.dequeueReusableCell(UIComplainTableCell::kReuseIdentifier));
    if (!cell)
        cell = ui::make<UIComplainTableCell>();
    if (path.row < _dataArray.size()) {
        cell->label()->setText(_dataArray[path.row].text);
        cell->setChecked(_dataArray[path.row].selected);
    }
    return cell;
}

void XXComplainViewCtrl::didSelectRow(ui::UITableView&, ui::IndexPath path)
{
    // A tap while the box is being typed in only puts the keyboard away.
    if (_textView->isFirstResponder()) {
        _textView->resignFirstResponder();
        return;
    }
    for (size_t row = 0; row < _dataArray.size(); ++row)
        _dataArray[row].selected = row == path.row;
    _tableView->reloadData();
    _selectRow = int(path.row);
    _imageViewForOther->setHidden(true);
}

bool XXComplainViewCtrl::textViewShouldBeginEditing(ui::UITextView&)
{
    _placeLabel->setHidden(true);
    _selectRow = -1;
    for (auto& reason : _dataArray)
        reason.selected = false;
    _tableView->reloadData();
    _imageViewForOther->setHidden(false);
    return true;
}

bool XXComplainViewCtrl::shouldChangeText(ui::UITextView&, size_t, size_t, const std::string& replacement)
{
    // The return key types nothing; pasted text keeps its line breaks.
    return replacement != "\n";
}

void XXComplainViewCtrl::textViewDidChange(ui::UITextView& textView)
{
    _count = int(platform::utf16::length(textView.text()));
    _labelTip->setText(counterText(_count));
    const ui::Color colour = _count > kMaxLength ? ui::redColor() : kGreyText;
    _labelTip->setTextColor(colour);
    _textView->setTextColor(colour);
}

void XXComplainViewCtrl::textViewDidEndEditing(ui::UITextView& textView)
{
    if (textView.text().empty())
        _placeLabel->setHidden(false);
}

void XXComplainViewCtrl::touchesBegan(ui::Point p)
{
    if (_textView)
        _textView->resignFirstResponder();
    BSViewController::touchesBegan(p);
}

void XXComplainViewCtrl::doTableClick()
{
    if (_textView)
        _textView->resignFirstResponder();
}

void XXComplainViewCtrl::moveViewTo(double y, double duration)
{
    std::weak_ptr<ui::UIView> weakView = viewPtr();
    ui::UIView::animate(duration, 0, 0, [weakView, y] {
        if (auto v = weakView.lock()) {
            ui::Rect f = v->frame();
            v->setFrame(ui::Rect(f.x(), y, f.width(), f.height()));
        }
    });
}

void XXComplainViewCtrl::keyboardWillZovu(ui::Rect frame, double duration, int)
{
    if (!_textView || !_textView->isFirstResponder())
        return;
    moveViewTo(kTop - frame.height(), duration);
}

void XXComplainViewCtrl::keyboardWillHide(ui::Rect, double duration, int) { moveViewTo(kTop, duration); }

void XXComplainViewCtrl::doComplain()
{
    const std::string text = _textView ? _textView->text() : "";
    if (_selectRow < 0 && text.empty()) {
        HUD::zovuToast(*this, "请选择举报理由");
        return;
    }
    std::string title;
    std::string content;
    if (_selectRow >= 0 && size_t(_selectRow) < _dataArray.size()) {
        title = _dataArray[_selectRow].text;
    } else {
        if (platform::utf16::length(text) > size_t(kMaxLength)) {
            HUD::zovuToast(*this, "举报理由不能超过40个字");
            return;
        }
        content = text;
    }
    m_webApi.complainTitleContent(_userID, title, content, bind([this](int64_t code, const std::string& message) {
        if (code == 1) {
            HUD::zovuToast(*this, "举报成功");
            if (auto* nav = navigationController())
                nav->popViewController(true);
            return;
        }
        HUD::zovuToast(*this, message);
    }));
}
