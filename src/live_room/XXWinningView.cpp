/*
 * Turns one award dictionary into the banner's subviews, rewrites a small banner in place and runs
 * the big one's slides. The build calls read the multiple first and go on to buildBig or to
 * smallText and buildSmall; the update calls reuse the label when there is one. m_big, set by the
 * last build, turns updates away from a big banner. A big banner posts its own dismissal under
 * kDismissKey, which cancelDismiss and the destructor withdraw.
 */
#include "live_room/XXWinningView.h"

#include "app_kit/level/LevelLabelFit.h"
#include "foundation/WQSize.h"
#include "live_room/UIXLabel.h"
#include "model/VMGiftMessagetItem.h"
#include "platform/MainLoop.h"
#include "platform/Utf16.h"
#include "platform/ui/UIFontExtention.h"
#include "web_api/ReplyReading.h"

#include <cstdlib>

namespace {

const ui::Color kPink = ui::rgb(246, 47, 116);
const ui::Color kGold = ui::rgb(254, 255, 0);
constexpr double kSmallFont = 16;
constexpr double kInset = 12;
constexpr double kScreenMargin = 3;
constexpr double kSmallWidth = 185;
constexpr double kBigX = 12;
constexpr double kWinningSlide = 0.2;
constexpr const char* kDismissKey = "dismiss";

// A dictionary value as the banner writes it: texts as they stand, numbers in decimal.
std::string textOf(const nlohmann::json& award, const char* key)
{
    const auto it = award.is_object() ? award.find(key) : award.end();
    if (it == award.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    // A number out of range (1e300) is as good as missing.
    const auto number = it->is_number() ? ReplyReading::number(*it) : std::nullopt;
    return number ? std::to_string(*number) : std::string();
}

int64_t timesOf(const nlohmann::json& award)
{
    const std::string times = textOf(award, "AwardPropTimes");
    return std::atoll(times.c_str());
}

const nlohmann::json* firstAward(const std::shared_ptr<VMGiftMessagetItem>& item)
{
    // The pointer returned looks into the item's own infoArray, so it is good only while the item
    // lives and the array is unchanged.
    if (!item || !item->infoArray.is_array() || item->infoArray.empty() || !item->infoArray[0].is_object())
        return nullptr;
    return &item->infoArray[0];
}

} // namespace

XXWinningView::XXWinningView(ui::Rect frame, nlohmann::json data)
    : ui::UIView(frame), m_data(std::move(data))
{
}

XXWinningView::~XXWinningView()
{
    platform::MainLoop::main().cancelPrevious(this);
}

int64_t XXWinningView::multipleOf(const nlohmann::json& award)
{
    // Missing or non-numeric text gives 0, which both build calls take as no award; "2.5" gives 2.
    return std::atoll(textOf(award, "AwardPropMultiple").c_str());
}

std::string XXWinningView::smallText(const nlohmann::json& award)
{
    const std::string name = textOf(award, "userName");
    const std::string multiple = textOf(award, "AwardPropMultiple");
    // A missing count reads as 0 and lands here too. Ann with multiple 50 and count 3 gets
    // 恭喜!Ann连中3次50倍大奖 below.
    if (timesOf(award) < 2)
        return "恭喜!" + name + "中" + multiple + "倍大奖";
    return "恭喜!" + name + "连中" + textOf(award, "AwardPropTimes") + "次" + multiple + "倍大奖";
}

void XXWinningView::buildLayoutWithData(const nlohmann::json& data)
{
    m_data = data;
    const int64_t multiple = multipleOf(data);
    if (multiple <= 0)
        return;
    if (multiple >= kBigMultiple) {
        buildBig(data);
        return;
    }
    buildSmall(smallText(data), true);
}

void XXWinningView::buildLayoutWithItemData(const std::shared_ptr<VMGiftMessagetItem>& item)
{
    const nlohmann::json* award = firstAward(item);
    if (!award)
        return;
    const int64_t multiple = multipleOf(*award);
    // A refused award leaves m_data as it was, whereas buildLayoutWithData stores its award before
    // it looks at the multiple.
    if (multiple <= 0 || multiple >= kBigMultiple)
        return;
    m_data = *award;
    buildSmall(smallText(*award), false);
}

void XXWinningView::buildSmall(const std::string& text, bool screenLimit)
{
    m_big = false;
    const ui::Rect f = frame();
    setClipsToBounds(true);
    setCornerRadius(f.height() / 2);
    setBorderWidth(1.5);
    setBorderColor(kPink);
    setBackgroundColor(ui::rgb(246, 47, 116, 0.4));
    // A second build reuses the label instead of laying another over it. The width given here is
    // provisional: both paths below set it again from the text.
    if (!_label) {
        _label = ui::make<ui::UILabel>(ui::Rect(kInset, 0, f.width() - 2 * kInset, f.height()));
        addSubview(_label);
    }
    _label->setFont(Extention::pingfangRFontWithSize(kSmallFont));
    _label->setTextColor(ui::whiteColor());
    _label->setText(text);
    if (screenLimit) {
        applyWidth(text);
        return;
    }
    // From an item: as wide as the text wants, whatever the screen.
    const double w = WQSize::sizeWithFontByHeight(text, _label->font(), f.height()).width;
    _label->setFrame(ui::Rect(kInset, 0, w, f.height()));
    setFrame(ui::Rect(f.x(), f.y(), w + 2 * kInset, f.height()));
}

// Needs _label with its font already set, since that font measures the text. On a screen 375 wide
// a text of 400 exceeds 369, so the pill goes to x 3 with width 369 and the label gets 345; a text
// of 200 keeps the pill's x and gives 224 and 200.
void XXWinningView::applyWidth(const std::string& text)
{
    const ui::Rect f = frame();
    const double w = WQSize::sizeWithFontByHeight(text, _label->font(), f.height()).width;
    const double screen = ui::mainScreenBounds().width();
    if (w > screen - 2 * kScreenMargin)
        setFrame(ui::Rect(kScreenMargin, f.y(), screen - 2 * kScreenMargin, f.height()));
    else
        setFrame(ui::Rect(f.x(), f.y(), w + 2 * kInset, f.height()));
    const ui::Rect l = _label->frame();
    _label->setFrame(ui::Rect(l.x(), l.y(), frame().width() - 2 * kInset, l.height()));
}

void XXWinningView::updateWithData(const nlohmann::json& data)
{
    // Checked before anything is stored, so a refused award leaves the text, the width and data()
    // untouched.
    if (multipleOf(data) >= kBigMultiple || m_big)
        return;
    m_data = data;
    const ui::Rect f = frame();
    setFrame(ui::Rect(f.x(), f.y(), kSmallWidth, f.height()));
    const std::string text = smallText(data);
    // No label means nothing has been built yet, for instance after a build call with a multiple
    // of 0.
    if (!_label) {
        buildSmall(text, true);
        return;
    }
    _label->setText(text);
    _label->setFrame(ui::Rect(kInset, 0, kSmallWidth - 2 * kInset, f.height()));
    applyWidth(text);
}

void XXWinningView::updateWithItemData(const std::shared_ptr<VMGiftMessagetItem>& item)
{
    const nlohmann::json* award = firstAward(item);
    if (!award || multipleOf(*award) >= kBigMultiple || m_big)
        return;
    // The name below is the item's fromName, while buildLayoutWithItemData writes the award's
    // userName.
    m_data = *award;
    // One award's words, whatever the streak.
    const std::string text = "恭喜!" + item->fromName + "中" + textOf(*award, "AwardPropMultiple") + "倍大奖";
    if (!_label) {
        buildSmall(text, true);
        return;
    }
    _label->setText(text);
    applyWidth(text);
}

void XXWinningView::buildBig(const nlohmann::json& data)
{
    m_big = true;
    setBackgroundColor(ui::clearColor());
    const auto light = ui::UIImage::imageNamed("big_award_light");
    const ui::Size size = light ? light->size() : frame().size;
    const ui::Rect f = frame();
    setFrame(ui::Rect(f.x(), f.y(), size.width, size.height));
    m_light = ui::make<ui::UIImageView>(bounds());
    m_light->setImage(light);
    addSubview(m_light);
    const auto bg = ui::UIImage::imageNamed("big_award_bg");
    // The fallback is 10 shorter because the background starts at y 10, so it ends at the banner's
    // lower edge.
    const ui::Size bgSize = bg ? bg->size() : ui::Size{size.width, size.height - 10};
    auto back = ui::make<ui::UIImageView>(ui::Rect((size.width - bgSize.width) / 2, 10, bgSize.width, bgSize.height));
    back->setImage(bg);
    addSubview(back);

    const ui::Rect b = back->frame();
    auto box = ui::make<ui::UIView>(ui::Rect(b.x() + 15, size.height - 82, b.width() - 30, 27));
    box->setClipsToBounds(true);
    addSubview(box);
    const std::string name = "恭喜" + textOf(data, "userName") + "中奖";
    _label = ui::make<UIXLabel>(box->bounds());
    _label->setFont(Extention::pingfangMFontWithSize(kSmallFont));
    _label->setTextColor(kGold);
    _label->setTextAlignment(platform::TextAlignment::Center);
    _label->setNumberOfLines(1);
    _label->setText(name);
    const double w = WQSize::sizeWithFontByHeight(name, _label->font(), box->bounds().height()).width;
    const double boxWidth = box->bounds().width();
    // In a box 170 wide a name of 100 starts at 35, centred; one of 220 starts at 0, so its
    // beginning shows first.
    _label->setFrame(ui::Rect(w > boxWidth ? 0 : (boxWidth - w) / 2, 0, w, box->bounds().height()));
    box->addSubview(_label);
    // The name moves left by its full width and then starts over. A text of 20 UTF-16 units takes
    // 20 / 3 = 6 s by integer division.
    if (w > boxWidth) {
        auto* label = _label.get();
        // A third of a second per character, counted as every text limit is; never a zero-length loop.
        const double seconds = std::max<double>(1, double(platform::utf16::length(name) / 3));
        ui::UIView::animate(seconds, 0, ui::AnimationOptionCurveLinear | ui::AnimationOptionRepeat,
                            [label, w] { label->setTransform(ui::AffineTransform::translation(-w, 0)); });
    }

    const std::string times = textOf(data, "AwardPropTimes");
    const std::string multiple = textOf(data, "AwardPropMultiple");
    _numLabel = ui::make<UIXLabel>(ui::Rect(0, size.height - 58, size.width, 20));
    _numLabel->setTextColor(kGold);
    _numLabel->setTextAlignment(platform::TextAlignment::Center);
    _numLabel->setNumberOfLines(1);
    _numLabel->setText(timesOf(data) < 2 ? multiple + "倍" : "连中" + times + "次" + multiple + "倍");
    LevelLabelFit::shrinkToWidth(*_numLabel, Extention::pingfangMFontWithSize(kSmallFont));
    addSubview(_numLabel);

    // In from the left, then the light pulses until the banner goes.
    setFrame(ui::Rect(-size.width, f.y(), size.width, size.height));
    ui::UIView::animate(kWinningSlide, [this, f, size] { setFrame(ui::Rect(kBigX, f.y(), size.width, size.height)); },
                        m_scope.bind([this](bool) {
                            if (!m_light)
                                return;
                            auto* glow = m_light.get();
                            // Set outside the animation, so 0.4 is the low end from which each
                            // pulse rises to 1.0 in a second and then returns.
                            glow->setAlpha(0.4);
                            ui::UIView::animate(1.0, 0, ui::AnimationOptionAutoreverse | ui::AnimationOptionRepeat,
                                                [glow] { glow->setAlpha(1.0); });
                        }));
    // Counted from here, not from the end of the slide in, so that slide's 0.2 s is part of the 5
    // s. cancelDismiss finds the call by this owner and key.
    platform::MainLoop::main().postDelayed(kBigLife, m_scope.bind([this] { dismiss(); }), this, kDismissKey);
}

void XXWinningView::cancelDismiss()
{
    platform::MainLoop::main().cancelPrevious(this, kDismissKey);
}

void XXWinningView::dismiss()
{
    // Removal waits for the completion, so the banner stays in its parent while it slides to minus
    // its own width.
    ui::UIView::animate(kWinningSlide, [this] {
        const ui::Rect f = frame();
        setFrame(ui::Rect(-f.width(), f.y(), f.width(), f.height()));
    }, m_scope.bind([this](bool) { removeFromSuperview(); }));
}
