/*
 * Draws one gift banner and runs its combo count. setItem() fills the strip from a gift message
 * and writes the first count into an empty count label; fire() then adds the message's useCount to
 * the number shown, so the label's own text is the running total. Two flags steer the pop:
 * _isNeedFire marks one under way and _isMany that more gifts came meanwhile, which the end
 * callback in reFire() turns into a single further pop. nilToName() blanks the banner so that the
 * next setItem() starts afresh.
 */
#include "live_room/VMDirectGiftView.h"

#include "foundation/VMStringCategory.h"
#include "foundation/WQSize.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/WebImage.h"

#include <cstdio>
#include <cstdlib>

namespace {

const ui::Color kGiftPink = ui::rgb(246, 47, 116);

std::shared_ptr<ui::UILabel> makeNameLabel()
{
    auto label = ui::make<ui::UILabel>(ui::Rect(0, 0, VMDirectGiftView::kNameWindow, 16));
    label->setFont(Extention::pingfangMFontWithSize(14));
    label->setTextColor(ui::whiteColor());
    label->setBackgroundColor(ui::clearColor());
    label->setShadowColor(ui::Color{0, 0, 0, 0.6});
    label->setLabelShadowOffset(ui::Size{0, 1});
    // The blank text differs from a finished "A送给B" line, so setItem() sees a change on a fresh
    // label and runs reSize().
    label->setText("   ");
    return label;
}

std::string nameOrId(const std::string& name, int64_t id)
{
    if (!name.empty())
        return name;
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(id));
    return text;
}

// UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a code point counts once:
// "A送给B" is 8 bytes but 4 characters.
size_t characterCount(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

// Tries the logged-in user, then the room's anchor, then the room's user list. Null means no match
// or no current room; setItem() then passes an empty URL with the default picture.
std::shared_ptr<VMUserItem> senderOf(const VMGiftMessagetItem& line)
{
    const auto me = model::loggedInUser();
    if (me && me->ID == line.fromID)
        return me;
    const auto room = model::currentRoom();
    if (!room)
        return nullptr;
    {
        // anchorUserItem is read under userListLock, and the inner block releases the lock before
        // userItemWithId() is called.
        std::scoped_lock hold(room->userListLock);
        if (room->anchorUserItem && room->anchorUserItem->ID == line.fromID)
            return room->anchorUserItem;
    }
    return room->userItemWithId(line.fromID);
}

} // namespace

// Only the origin of frame counts; the size is fixed at 260 by 40.
VMDirectGiftView::VMDirectGiftView(ui::Rect frame) : ui::UIView(ui::Rect(frame.x(), frame.y(), kWidth, kHeight))
{
    // contentView() creates m_contentView on first use, so this call has to come before the lines
    // that add to m_contentView directly.
    addSubview(contentView());

    _headButton = ui::make<ui::UIButton>(ui::Rect(1, 1, 38, 38));
    _headButton->setCornerRadius(19);
    _headButton->setClipsToBounds(true);
    _headButton->setBorderWidth(1);
    _headButton->setBorderColor(ui::whiteColor());
    m_contentView->addSubview(_headButton);

    _nameBgView = ui::make<ui::UIView>(ui::Rect(51, 5, kNameWindow, 16));
    _nameBgView->setClipsToBounds(true);
    m_contentView->addSubview(_nameBgView);
    _nameLabel = makeNameLabel();
    _nameBgView->addSubview(_nameLabel);

    _gftLabel = ui::make<ui::UILabel>(ui::Rect(51, 25, (kContentWidth - 10) / 2, 12));
    _gftLabel->setFont(Extention::pingfangMFontWithSize(12));
    _gftLabel->setTextColor(kGiftPink);
    _gftLabel->setBackgroundColor(ui::clearColor());
    _gftLabel->setShadowColor(ui::Color{0, 0, 0, 0.6});
    _gftLabel->setLabelShadowOffset(ui::Size{0, 1});
    _gftLabel->setText("          ");
    m_contentView->addSubview(_gftLabel);

    // Waits left of the strip until reSize() moves it into place. It hangs on the banner itself,
    // since m_contentView clips its children and would cut off the part that stands out.
    _giftImageView = ui::make<ui::UIImageView>(ui::Rect(-61, -30, 60, 60));
    addSubview(_giftImageView);

    _xLabel = ui::make<XXLabel>(ui::Rect(203, 17, 200, 20));
    _xLabel->setFont(platform::Font::named("Helvetica-Bold", 20));
    _xLabel->setTextColor(kGiftPink);
    _xLabel->setShadowColor(ui::whiteColor());
    addSubview(_xLabel);
}

const std::shared_ptr<ui::UIView>& VMDirectGiftView::contentView()
{
    if (!m_contentView) {
        m_contentView = ui::make<ui::UIView>(ui::Rect(0, 0, kContentWidth, kHeight));
        m_contentView->setBackgroundColor(ui::rgb(51, 51, 51, 0.3));
        m_contentView->setCornerRadius(20);
        m_contentView->setClipsToBounds(true);
        _isNeedFire = false;
        _isMany = false;
    }
    return m_contentView;
}

// Reads the total back from the label: "x12" gives 12, an empty label gives 0.
int64_t VMDirectGiftView::shownCount() const
{
    std::string digits;
    for (char c : _xLabel->text())
        if (c != 'x')
            digits += c;
    return std::atoll(digits.c_str());
}

void VMDirectGiftView::setItem(const std::shared_ptr<VMGiftMessagetItem>& item)
{
    m_item = item;
    if (!item)
        return;
    const auto sender = senderOf(*item);
    WebImage::setBackgroundImageWithURL(_headButton, sender ? sender->smallHeadUrl() : std::string(),
                                        ui::ControlStateNormal, ui::UIImage::imageNamed("Default_Image"));

    // Kept to tell whether the names changed; for the same pair a running scroll goes on instead
    // of starting again.
    const std::string before = _nameLabel->text();
    _nameLabel->setText(nameOrId(item->fromName, item->fromID) + "送给" + nameOrId(item->toName, item->toID));

    std::string unit = item->giftItem ? VMStringCategory::currentAppLocatiString(item->giftItem->unit) : std::string();
    if (unit.empty())
        unit = "个";
    _gftLabel->setText(std::to_string(item->useCount) + unit + (item->giftItem ? item->giftItem->name : std::string()));

    WebImage::setImageWithURL(_giftImageView, item->giftItem ? item->giftItem->giftImageURLPath() : std::string());

    // Only a fresh banner (its count emptied or never written) takes the
    // first count: a shown "x0" is a count that the next line adds to.
    if (_xLabel->text().empty()) {
        _xLabel->setText("x" + std::to_string(item->useCount));
        _xLabel->sizeToFit();
    }
    bringSubviewToFront(_xLabel.get());
    if (_nameLabel->text() != before)
        reSize();
}

// The strip is full at a name width of 118 points: 118 + 38 + 45 + 12 = 213. Beyond that
// startAnimationIfNeeded() makes its own check against the 120-point window. The picture goes to x
// = 168, so its 60 points reach 228, 15 past the strip.
void VMDirectGiftView::reSize()
{
    const double w = WQSize::sizeWithFontByHeight(_nameLabel->text(), _nameLabel->font(),
                                                  _nameLabel->frame().height()).width;
    if (w + _headButton->frame().width() + 45 + 12 > kContentWidth)
        startAnimationIfNeeded();
    const ui::Rect f = _giftImageView->frame();
    _giftImageView->setFrame(ui::Rect(kContentWidth - 45, f.y(), f.width(), f.height()));
}

// Widens the label to the whole text and, if that exceeds the name window, scrolls it on repeat
// from the window's right edge until it is past the left. A 200-point text moves from +120 to
// -200, at 0.3 s a character.
void VMDirectGiftView::startAnimationIfNeeded()
{
    _nameLabel->removeAllAnimations();
    const std::string text = _nameLabel->text();
    const double width = WQSize::sizeWithFontByHeight(text, _nameLabel->font(), 20).width;
    const ui::Rect f = _nameLabel->frame();
    _nameLabel->setFrame(ui::Rect(f.x(), f.y(), width, f.height()));
    if (width <= _nameBgView->frame().width())
        return;
    auto* label = _nameLabel.get();
    label->setTransform(ui::AffineTransform::translation(_nameBgView->frame().width(), 0));
    ui::UIView::animate(0.3 * double(characterCount(text)), 0,
                        ui::AnimationOptionCurveLinear | ui::AnimationOptionRepeat,
                        [label, width] { label->setTransform(ui::AffineTransform::translation(-width, 0)); });
}

// Adds to the count at once but runs one pop at a time. Three calls within one 0.3 s pop, with
// useCount 2, turn x1 into x7 yet make two pops: the first, and one for the two calls that came
// during it.
void VMDirectGiftView::fire()
{
    if (!m_item)
        return;
    const int64_t n = shownCount() + m_item->useCount;
    _xLabel->setText("x" + std::to_string(n));
    _xLabel->sizeToFit();
    if (!_isNeedFire) {
        _isNeedFire = true;
        reFire();
    } else {
        _isMany = true;
    }
}

void VMDirectGiftView::reNeedFire()
{
    _isNeedFire = true;
    reFire();
}

void VMDirectGiftView::reFire()
{
    ++m_pops;
    auto* label = _xLabel.get();
    // The enlarged scale is set outside the animation, so the label jumps to 2.5 and only the
    // shrink back is animated.
    label->setTransform(ui::AffineTransform::scale(kPopScale, kPopScale));
    ui::UIView::animate(kPopSeconds, [label] { label->setTransform(ui::AffineTransform::identity()); },
                        m_scope.bind([this](bool) {
                            // Both flags are cleared before the next pop, because reNeedFire()
                            // sets _isNeedFire again; clearing it afterwards would let fire()
                            // start a second pop over the running one.
                            _isNeedFire = false;
                            const bool again = _isMany;
                            _isMany = false;
                            if (again)
                                reNeedFire();
                        }));
}

// Replaces the name label rather than resetting it, which drops the widened frame and the scroll's
// transform. The emptied count makes the next setItem() write its own useCount instead of keeping
// the last total.
void VMDirectGiftView::nilToName()
{
    _nameLabel->removeAllAnimations();
    _nameLabel->removeFromSuperview();
    _nameLabel = makeNameLabel();
    _nameBgView->addSubview(_nameLabel);
    _xLabel->setText("");
}
