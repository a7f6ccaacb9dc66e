/*
 * Builds the text of a chat line from a message and shows it in a table cell over an outline of
 * itself. updateWithMessageItem() picks a builder by chat type; the builder joins name and
 * content, puts a badge or picture in place of a character kept for it where the type has one,
 * links the name and hands the text to finish() for layout. outlineOf() turns such a line into the
 * copy for the label behind it. Names and contents are cut before layout, and a line and its
 * outline must break at the same places.
 */
#include "live_room/XXChatCell.h"

#include "app_kit/level/VMLevelImageView.h"
#include "app_kit/level/XXLevelCenter.h"
#include "media_service/VMMediaWebclientManger.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMMessageItem.h"
#include "model/VMTempData.h"
#include "platform/Log.h"
#include "platform/ReadableText.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIFontVMFontCategory.h"
#include "platform/ui/WebImage.h"

#include <array>

#include <cairo.h>

namespace {

constexpr double kLineSpacing = 2;
const ui::Color kPublicText = ui::whiteColor();
const ui::Color kPeerText = ui::rgb(52, 52, 52);
const ui::Color kBroadcastText = ui::rgb(206, 148, 228);
const ui::Color kGiftText = ui::rgb(120, 238, 156);
const ui::Color kLikeText = ui::rgb(246, 47, 116);
const ui::Color kNameLink = ui::rgb(255, 182, 88);
const ui::Color kPeerNameLink = ui::rgb(255, 186, 0);
constexpr const char* kNotice = "系统消息:";

// Cuts spaces and tabs only, so line breaks at the ends stay; a text of nothing but blanks comes
// back empty.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A message's text, which may hold its sender's name, cut as a label cuts
// its text before the line measures it.
std::string contentOf(VMBaseMessageItem& item)
{
    const std::string content = item.zovuMessageContent().value_or(std::string());
    // Fewer bytes than the line limit cannot hold that many line breaks, so a short text skips the
    // cut.
    return content.size() < XXChatCell::kMaxTextLines
               ? content
               : platform::readableText(content, XXChatCell::kMaxTextCharacters, XXChatCell::kMaxTextLines);
}

XXChatCell::Container finish(ui::NSAttributedString text)
{
    auto container = std::make_shared<ui::TextContainer>(std::move(text));
    container->setLinesSpacing(kLineSpacing);
    container->layoutForWidth(XXChatCell::layoutWidth());
    return container;
}

void linkFirst(ui::NSAttributedString& text, const std::string& needle, std::any data, ui::Color colour)
{
    if (needle.empty())
        return;
    // Only the first occurrence is linked. Builders that add the name themselves put it before the
    // content, so a name repeated in the message stays plain.
    const ui::NSRange range = text.rangeOfString(needle);
    if (range.location != ui::NSRange::notFound)
        text.addLink(std::move(data), colour, range);
}

// Draws its container eight times, a point out in every direction, inside a
// frame a point larger all round than the line's: the copies join into an
// outline round every glyph.
class OutlineLabel : public ui::AttributedLabel {
public:
    using AttributedLabel::AttributedLabel;
    std::string className() const override { return "AttributedLabel"; }
    void drawRect(cairo_t* cr, ui::Rect rect) override
    {
        static constexpr double kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                                  {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
        for (const auto& offset : kOffsets) {
            cairo_save(cr);
            // The frame starts one point up and left of the line's, so the 1 brings the drawing
            // back onto it: offset -1 shifts by 0 and offset 1 by 2, which the two extra points of
            // width and height leave room for. Saving and restoring around each copy keeps the
            // shifts from adding up.
            cairo_translate(cr, 1 + offset[0], 1 + offset[1]);
            AttributedLabel::drawRect(cr, rect);
            cairo_restore(cr);
        }
    }
};

} // namespace

XXChatCell::XXChatCell(std::string reuseIdentifier) : ui::UITableViewCell(std::move(reuseIdentifier))
{
    setSelectionStyle(0);
    addAtrribuedLabel();
    setBackgroundColor(ui::clearColor());
}

XXChatCell::~XXChatCell()
{
    // The content view holds the labels, so one may outlive the cell if it is also held elsewhere;
    // without its delegate it cannot call back.
    if (const auto front = m_label.lock())
        front->setDelegate(nullptr);
    if (const auto back = m_bgLabel.lock())
        back->setDelegate(nullptr);
}

void XXChatCell::addAtrribuedLabel()
{
    auto front = ui::make<ui::AttributedLabel>();
    front->setHighlightedLinkColor(ui::redColor());
    auto back = ui::make<OutlineLabel>();
    back->setUserInteractionEnabled(false);
    // The outline goes in first and so lies under the text; it takes no touches, which leaves the
    // links to the front label. The members hold both weakly.
    contentView().addSubview(back);
    contentView().addSubview(front);
    m_label = front;
    m_bgLabel = back;
}

void XXChatCell::layoutSubviews()
{
    ui::UITableViewCell::layoutSubviews();
    const auto front = m_label.lock();
    const auto back = m_bgLabel.lock();
    if (!front || !back)
        return;
    // Height 0 is only a start for sizeToFit(), which sets the real one. A line of 200 by 40 at
    // the origin then gets an outline frame of 202 by 42 at -1, -1.
    front->setFrame(ui::Rect(0, 0, bounds().width(), 0));
    front->sizeToFit();
    const ui::Rect f = front->frame();
    back->setFrame(ui::Rect(f.x() - 1, f.y() - 1, f.width() + 2, f.height() + 2));
}

double XXChatCell::layoutWidth()
{
    return ui::mainScreenBounds().width() * 0.25 * 3;
}

// An empty name is replaced by the sender's ID in digits. Builders use the same result in the text
// and as the link's needle, so a shortened name is still found.
std::string XXChatCell::displayName(const VMBaseMessageItem& item)
{
    // Another user's name, cut before the line measures it: laying out a
    // name of megabytes (tabs, direction marks, emoji) cost seconds and
    // gigabytes.
    return item.fromName.empty() ? std::to_string(item.fromID)
                                 : platform::readableText(item.fromName, kMaxNameCharacters, 1);
}

XXChatCell::Container XXChatCell::outlineOf(const Container& line)
{
    if (!line)
        return nullptr;
    const ui::NSAttributedString& text = line->attributedText();
    // One colour serves the whole copy: link colours and link data are not carried over, only what
    // moves glyphs, the fonts and the room of attachments. finish() then applies the same width
    // and spacing, so the lines break alike.
    ui::NSAttributedString copy(text.string(), text.font(), outlineColour());
    for (const auto& run : text.runs()) {
        if (run.font)
            copy.addFont(*run.font, run.range);
        // A badge or a picture keeps its room, so the copy lies glyph on glyph.
        if (run.attachment && run.attachment->view)
            copy.addView(nullptr, run.attachment->size, run.range);
        else if (run.attachment)
            copy.addImage(nullptr, run.attachment->size, run.range);
    }
    return finish(std::move(copy));
}

XXChatCell::Container XXChatCell::updateWithMessageItem(const std::shared_ptr<VMBaseMessageItem>& item)
{
    if (!item)
        return nullptr;
    // A null result means there is no line to show. Types 6, 9, 12, 13 and 14 run their own update
    // and still give none, as do unknown types and a type 8 that is no gift message.
    switch (item->chatType()) {
    case 0:
    case 2:
        return updateWithPublic(*item);
    case 5:
        return updateWithPeer(*item);
    case 7:
        return updateWithBroadCast(*item);
    case 8:
        if (auto* gift = dynamic_cast<VMGiftMessagetItem*>(item.get()))
            return updateWithGift(*gift);
        return nullptr;
    case 10:
        return updateWithPublicNotice(*item);
    case 15:
        return updateUserLevelUp(*item);
    case 17:
        return updateUserZan(*item);
    case 6:
        updateWithFlower();
        return nullptr;
    case 9:
        updateWithFireWorks();
        return nullptr;
    case 12:
        updateWithAward();
        return nullptr;
    case 13:
        updateAgentView();
        return nullptr;
    case 14:
        updateWithRecharge();
        return nullptr;
    default:
        return nullptr;
    }
}

XXChatCell::Container XXChatCell::updateWithPublic(VMBaseMessageItem& item)
{
    const std::string name = displayName(item);
    // Two blanks lead the line: the badge takes the place of the first, and the second parts it
    // from the name.
    const std::string head = "  " + name + ":";
    ui::NSAttributedString text(head + " " + trimmed(contentOf(item)), Extention::pingfangRFontWithSize(18),
                                kPublicText);
    const auto badge = setUpChatLevelView(item);
    text.addView(badge, badge->bounds().size, ui::NSRange{0, 1});
    linkFirst(text, name + ":", item.fromID, kNameLink);
    return finish(std::move(text));
}

XXChatCell::Container XXChatCell::updateWithPeer(VMBaseMessageItem& item)
{
    const std::string name = displayName(item);
    ui::NSAttributedString text("  " + name + " " + contentOf(item), platform::Font::boldSystemFont(18), kPeerText);
    // A width of 24 also decides the last argument in setupLevelView(), so a change of size here
    // changes that too.
    const ui::Size size{24, 12};
    text.addView(setupLevelView(size, item), size, ui::NSRange{0, 1});
    linkFirst(text, name, item.fromID, kPeerNameLink);
    return finish(std::move(text));
}

XXChatCell::Container XXChatCell::updateWithBroadCast(VMBaseMessageItem& item)
{
    return finish(ui::NSAttributedString(contentOf(item), Extention::pingfangRFontWithSize(18), kBroadcastText));
}

XXChatCell::Container XXChatCell::updateWithPublicNotice(VMBaseMessageItem& item)
{
    return finish(ui::NSAttributedString(std::string(kNotice) + " " + contentOf(item),
                                         Extention::pingfangRFontWithSize(18), kGiftText));
}

XXChatCell::Container XXChatCell::updateUserLevelUp(VMBaseMessageItem& item)
{
    const std::string name = displayName(item);
    ui::NSAttributedString text(" 恭喜" + name + " " + contentOf(item), VMFontCategory::maxBoldFont(), kPublicText);
    linkFirst(text, name, item.fromID, kPeerNameLink);
    return finish(std::move(text));
}

XXChatCell::Container XXChatCell::updateUserZan(VMBaseMessageItem& item)
{
    const std::string name = displayName(item);
    // The closing blank is the place of the like picture, as the first one is that of the badge.
    ui::NSAttributedString text("  " + name + ": 点亮了爱心 ", platform::Font::boldSystemFont(18), kLikeText);
    const auto badge = setUpChatLevelView(item);
    text.addView(badge, badge->bounds().size, ui::NSRange{0, 1});
    linkFirst(text, name + ":", item.fromID, kNameLink);
    if (text.length() > 0)
        text.addImage(likeImage(item), ui::Size{28, 13}, ui::NSRange{text.length() - 1, 1});
    return finish(std::move(text));
}

XXChatCell::Container XXChatCell::updateWithGift(VMGiftMessagetItem& item)
{
    // Of the three closing characters the last is the picture's place, found below as length minus
    // 1.
    ui::NSAttributedString text(std::string(kNotice) + contentOf(item) + "\x02\x02\x02",
                                Extention::pingfangRFontWithSize(18), kGiftText);
    linkFirst(text, kNotice, std::any(), kGiftText);
    // Both names are searched as the message gives them, uncut; one that is empty or not in the
    // text gets no link.
    linkFirst(text, item.fromName, item.fromID, kNameLink);
    linkFirst(text, item.toName, item.toID, kNameLink);

    const std::string url = item.giftItem ? item.giftItem->giftImageURLPath() : std::string();
    ui::UIImagePtr picture;
    if (!url.empty()) {
        picture = WebImage::imageFromMemoryCache(url);
        if (!picture)
            picture = WebImage::imageFromDiskCache(url);
    }
    // The room's own entry for the same gift ID may carry another picture path, so it is tried on
    // disk before the network.
    if (!picture && item.giftItem) {
        if (const auto room = model::currentRoom())
            if (const auto known = room->giftItemWithId(item.giftItem->ID))
                picture = WebImage::imageFromDiskCache(known->giftImageURLPath());
    }
    // The line does not wait for the network: without a cached picture it is finished bare, and
    // the download only logs its result and leaves this line as it is.
    if (picture)
        text.addImage(picture, ui::Size{24, 24}, ui::NSRange{text.length() - 1, 1});
    else if (!url.empty())
        WebImage::downloadImage(url, [url](ui::UIImagePtr image) {
            VLOG_INFO("gift picture %s: %s", url.c_str(), image ? "arrived" : "none");
        });
    return finish(std::move(text));
}

ui::UIImagePtr XXChatCell::likeImage(const VMBaseMessageItem& item)
{
    static const std::array<std::string, 5> names{"zan_1", "zan_2", "zan_3", "zan_4", "zan_5"};
    if (item.chatType() != 17)
        return nullptr;
    const auto* like = dynamic_cast<const VMMessageItem*>(&item);
    // randoms counts from 0 and the pictures from 1, so 2 gives zan_3. A message of another class
    // counts as 0, and a number outside 0 to 4 gives no picture.
    const int index = like ? like->randoms : 0;
    if (index < 0 || index >= int(names.size()))
        return nullptr;
    return ui::UIImage::imageNamed(names[size_t(index)]);
}

std::shared_ptr<ui::UIView> XXChatCell::setUpChatLevelView(const VMBaseMessageItem& item)
{
    bool isAnchor = false;
    if (!VMMediaWebclientManger::defaultWebClient().isFangjian()) {
        if (const auto room = model::currentRoom()) {
            std::scoped_lock hold(room->userListLock);
            isAnchor = room->anchorUserItem && room->anchorUserItem->ID == item.fromID;
        }
    }
    // With isMine set, the logged-in user's own messages get the anchor's badge too, whatever the
    // room check found.
    if (!isAnchor && VMTempData::instance().isMine) {
        const auto me = model::loggedInUser();
        isAnchor = me && me->ID == item.fromID;
    }
    auto badge = XXLevelCenter::levelViewWithType(0, isAnchor);
    const ui::Size size = isAnchor ? badge->setUpDataWithLevel(item.acceptGiftLevel, true, item.acceptGiftBase)
                                   : badge->setUpDataWithLevel(item.givenGiftLevel, false, item.givenGiftBase);
    // Callers take the badge's bounds as the room to leave in the text, so the frame must be set
    // before it is returned.
    badge->setFrame(ui::Rect(0, 0, size.width, size.height));
    badge->layoutIfNeeded();
    return badge;
}

std::shared_ptr<VMLevelImageView> XXChatCell::setupLevelView(ui::Size size, const VMBaseMessageItem& item)
{
    auto badge = ui::make<VMLevelImageView>();
    badge->setFrame(ui::Rect(0, 0, size.width, size.height));
    badge->setBackgroundColor(ui::clearColor());
    // A levelType of 2 or more shows the accepted-gift level and base; 1 and below show the given
    // ones.
    const bool charm = item.levelType > 1;
    badge->setLevelImageParam(charm ? item.acceptGiftBase : item.givenGiftBase,
                              charm ? item.acceptGiftLevel : item.givenGiftLevel, !charm, size.width == 24 ? 2 : 1);
    badge->layoutIfNeeded();
    return badge;
}
