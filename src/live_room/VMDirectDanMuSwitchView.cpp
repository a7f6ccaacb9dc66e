/*
 * A two-state switch of fixed size: a round knob slides along a coloured track. A tap goes through
 * doClick(), which calls open() or close() and then tells the owner through _myCallBack. Both
 * slide the knob and change _isDanMu at once, while the colours wait for the end of the slide.
 * openWithoutAnimation() sets knob, colours and state in one go and calls nobody back, which suits
 * taking over a state known from elsewhere.
 */
#include "live_room/VMDirectDanMuSwitchView.h"

#include "platform/ui/UIGestureRecognizer.h"

namespace {

const ui::Color kOn = ui::rgb(216, 61, 255);
const ui::Color kOff = ui::rgb(229, 229, 229);
// The track's colour from construction until applyLook() first runs.
const ui::Color kBuilt = ui::rgb(101, 106, 114);
const ui::Color kOffStillText = ui::rgb(153, 153, 153);

} // namespace

VMDirectDanMuSwitchView::VMDirectDanMuSwitchView(ui::Rect frame)
    : ui::UIView(ui::Rect(frame.x(), frame.y(), kWidth, kHeight))
{
    buildLayout();
}

// Takes the position only. The size stays kWidth by kHeight, on which the knob's travel and the
// rounded ends are based.
void VMDirectDanMuSwitchView::setFrame(ui::Rect frame)
{
    ui::UIView::setFrame(ui::Rect(frame.x(), frame.y(), kWidth, kHeight));
}

void VMDirectDanMuSwitchView::buildLayout()
{
    const double inset = (kHeight - kKnob) / 2;
    _sliderView = ui::make<ui::UIView>(ui::Rect(0, inset, kKnob, kKnob));
    _sliderView->setClipsToBounds(true);
    _sliderView->setCornerRadius(kKnob / 2);
    // The track takes the tap wherever it lands, the moving knob included.
    _sliderView->setUserInteractionEnabled(false);
    _label = ui::make<ui::UILabel>(_sliderView->bounds());
    _label->setBackgroundColor(ui::whiteColor());
    _label->setFont(platform::Font::systemFont(12));
    _label->setTextAlignment(platform::TextAlignment::Center);
    _label->setTextColor(kOn);
    _label->setText("弹");
    _sliderView->addSubview(_label);
    addSubview(_sliderView);

    setCornerRadius(kHeight / 2);
    setClipsToBounds(true);
    setBorderWidth(1);
    setUserInteractionEnabled(true);
    addGestureRecognizer(std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { doClick(); }));
    _isDanMu = false;
    setBackgroundColor(kBuilt);
}

// Track, border and knob share one colour, so the knob shows by its white label. The two off looks
// differ in the letter alone: grey after a jump, the track's colour after a slide.
void VMDirectDanMuSwitchView::applyLook(Look look)
{
    const ui::Color colour = look == Look::On ? kOn : kOff;
    setBackgroundColor(colour);
    setBorderColor(colour);
    _sliderView->setBackgroundColor(colour);
    _label->setTextColor(look == Look::OffStill ? kOffStillText : colour);
}

void VMDirectDanMuSwitchView::moveKnob(double x)
{
    const ui::Rect f = _sliderView->frame();
    _sliderView->setFrame(ui::Rect(x, f.y(), f.width(), f.height()));
}

void VMDirectDanMuSwitchView::doClick()
{
    const bool turnOn = !_isDanMu;
    if (turnOn)
        open();
    else
        close();
    // Reached by taps only; open() and close() called from code stay silent. The state has already
    // changed here, but the knob may still be moving.
    if (_myCallBack)
        _myCallBack(turnOn, std::nullopt);
}

void VMDirectDanMuSwitchView::open()
{
    if (_isDanMu)
        return;
    ui::UIView::animate(kSlideSeconds, 0, [this] { moveKnob(kWidth - kKnob); }, m_scope.bind([this](bool) {
        // A later tap may have turned the switch back while the knob moved:
        // the colours follow the state, never an outrun slide.
        if (_isDanMu)
            applyLook(Look::On);
    }));
    // Set as the slide starts, not when it ends, so a quick second tap reads the new state and
    // turns the switch back.
    _isDanMu = true;
}

void VMDirectDanMuSwitchView::close()
{
    if (!_isDanMu)
        return;
    ui::UIView::animate(kSlideSeconds, 0, [this] { moveKnob(0); }, m_scope.bind([this](bool) {
        if (!_isDanMu)
            applyLook(Look::OffAnimated);
    }));
    _isDanMu = false;
}

// Has no early return for an unchanged state, so it also gives a newly built switch its proper off
// colours.
void VMDirectDanMuSwitchView::openWithoutAnimation(bool open)
{
    ui::UIView::performWithoutAnimation([this, open] { moveKnob(open ? kWidth - kKnob : 0); });
    applyLook(open ? Look::On : Look::OffStill);
    _isDanMu = open;
}

void VMDirectDanMuSwitchView::describe(std::string& out) const
{
    ui::UIView::describe(out);
    out += _isDanMu ? " on" : " off";
}
