// A row of the room's chat list. Its class side turns one room message into
// a laid-out text container (text, colour, font, the sender's badge, links on
// user names, the like and gift pictures), or nothing for kinds the list does
// not show; the chat list keeps each line with its outline copy. The cell
// shows them: the dark copy drawn a point out all round, as an outline that
// keeps every colour of the line readable over white, yellow or black video,
// and the line in front. Main thread only.
#pragma once

#include "platform/ui/AttributedLabel.h"
#include "platform/ui/TextContainer.h"
#include "platform/ui/UITableViewCell.h"

#include <memory>
#include <string>

class VMBaseMessageItem;
class VMGiftMessagetItem;
class VMLevelImageView;

class XXChatCell : public ui::UITableViewCell {
public:
    using Container = std::shared_ptr<ui::TextContainer>;

    explicit XXChatCell(std::string reuseIdentifier = {});
    ~XXChatCell() override;
    std::string className() const override { return "XXChatCell"; }

    ui::AttributedLabel* label() const { return m_label.lock().get(); }
    ui::AttributedLabel* bgLabel() const { return m_bgLabel.lock().get(); }
    void layoutSubviews() override;

    // The laid-out line of the message's kind; null for a null message or a
    // kind the chat list does not show.
    static Container updateWithMessageItem(const std::shared_ptr<VMBaseMessageItem>& item);
    static Container updateWithPublic(VMBaseMessageItem& item);
    static Container updateWithPeer(VMBaseMessageItem& item);
    static Container updateWithBroadCast(VMBaseMessageItem& item);
    static Container updateWithGift(VMGiftMessagetItem& item);
    static Container updateWithPublicNotice(VMBaseMessageItem& item);
    static Container updateUserLevelUp(VMBaseMessageItem& item);
    static Container updateUserZan(VMBaseMessageItem& item);
    // The heart picture of a like line ("zan_1" to "zan_5" by its randoms);
    // null for other kinds.
    static ui::UIImagePtr likeImage(const VMBaseMessageItem& item);
    // The line's outline copy: the same text, fonts and room for pictures
    // and badges, all of it in the outline's dark colour and without them.
    static Container outlineOf(const Container& line);
    static ui::Color outlineColour() { return ui::Color{0, 0, 0, 0.75}; }
    // The sender's round badge: charm for an anchor's lines, wealth else.
    static std::shared_ptr<ui::UIView> setUpChatLevelView(const VMBaseMessageItem& item);
    // The picture badge of an arrival line.
    static std::shared_ptr<VMLevelImageView> setupLevelView(ui::Size size, const VMBaseMessageItem& item);
    // The width lines are laid out for: three quarters of the screen.
    static double layoutWidth();
    // The name a line shows: the sender's name, or his id when he has none.
    // The message keeps its own (empty) name. A name past
    // kMaxNameCharacters characters, or of more than one line, is cut there
    // with an ellipsis.
    static constexpr size_t kMaxNameCharacters = 40;
    // A message's text past kMaxTextCharacters characters or kMaxTextLines
    // lines is cut there, as a label's is.
    static constexpr size_t kMaxTextCharacters = 2000;
    static constexpr size_t kMaxTextLines = 100;
    static std::string displayName(const VMBaseMessageItem& item);

    // Kinds shown nowhere (flowers, fireworks, awards, agent pages, recharges).
    static void updateWithFlower() {}
    static void updateWithFireWorks() {}
    static void updateWithAward() {}
    static void updateAgentView() {}
    static void updateWithRecharge() {}

private:
    void addAtrribuedLabel();

    std::weak_ptr<ui::AttributedLabel> m_label;
    std::weak_ptr<ui::AttributedLabel> m_bgLabel;
};
