// The chat cell's lines as the chat list receives them: which kinds make a
// line, their texts, colours, links and pictures, the name fallback, the
// anchor's badge, and the cell's two labels.
#include "LiveRoomFixture.h"

#include "app_kit/level/XXLevelView.h"
#include "foundation/VMWebClientManager.h"
#include "live_room/XXChatCell.h"
#include "media_service/VMMediaWebclientManger.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMMessageItem.h"
#include "model/VMRoomItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIFontVMFontCategory.h"

#include <cmath>

#include <cairo.h>

#include <ctime>
#include <sys/resource.h>
#include "support/CostBounds.h"

using live_room_test::LiveRoomTest;

namespace {

// Colour components are floating-point numbers, so two colours count as equal when each component,
// alpha included, differs by less than 1e-6.
inline bool sameColour(const ui::Color& a, const ui::Color& b)
{
    return std::abs(a.red - b.red) < 1e-6 && std::abs(a.green - b.green) < 1e-6 && std::abs(a.blue - b.blue) < 1e-6
           && std::abs(a.alpha - b.alpha) < 1e-6;
}

// Gives each test a current user, 5001, in room 7. The user, the room-kind flag and isMine live in
// process-wide objects that the chat cell's static methods take no argument for, so they are set
// before each test and put back after it.
class ChatCell : public LiveRoomTest {
protected:
    void SetUp() override
    {
        LiveRoomTest::SetUp();
        me = std::make_shared<VMCurrentUserItem>();
        me->ID = 5001;
        me->setName("我");
        room = std::make_shared<VMCurrentRoomItem>(VMRoomItem(7, "晚安"));
        me->setCurrentRoomItem(room);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(me);
        VMTempData::instance().isMine = false;
        VMMediaWebclientManger::defaultWebClient().setIsFangjian(false);
    }
    void TearDown() override
    {
        // The room is detached from the user before the user is withdrawn from the web client, and
        // both flags return to false, so a test that fails halfway leaves nothing for the next
        // one.
        me->setCurrentRoomItem(nullptr);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        VMMediaWebclientManger::defaultWebClient().setIsFangjian(false);
        VMTempData::instance().isMine = false;
        LiveRoomTest::TearDown();
    }
    static std::shared_ptr<VMMessageItem> line(int kind, int64_t from, const std::string& name,
                                               const std::string& content)
    {
        auto item = std::make_shared<VMMessageItem>();
        item->setChatType(kind);
        item->fromID = from;
        item->fromName = name;
        item->content = content;
        return item;
    }
    // Finds the nth link, counting from 0. The counter goes down only at runs that have a link,
    // because && skips the decrement for the others. The pointer refers into the container's own
    // text, so the container must outlive it; null means there are too few links.
    static const ui::NSAttributedString::Run* linkRun(const ui::TextContainer& c, size_t nth = 0)
    {
        for (const auto& run : c.attributedText().runs())
            if (run.link && nth-- == 0)
                return &run;
        return nullptr;
    }
    // Ranges count text positions while std::string counts bytes, so both ends are converted
    // before cutting. "系统消息:" is 5 positions long but 13 bytes.
    static std::string textAt(const ui::NSAttributedString& text, ui::NSRange range)
    {
        const size_t from = text.byteOffset(range.location);
        return text.string().substr(from, text.byteOffset(range.end()) - from);
    }

    std::shared_ptr<VMCurrentUserItem> me;
    std::shared_ptr<VMCurrentRoomItem> room;
};

TEST_F(ChatCell, OnlyTheListsKindsMakeALine)
{
    for (int kind = 0; kind <= 17; ++kind) {
        std::shared_ptr<VMBaseMessageItem> item;
        // Kind 8 is carried by a class of its own; the other kinds use the plain message. Both
        // reach the cell through their common base pointer.
        if (kind == 8) {
            auto gift = std::make_shared<VMGiftMessagetItem>();
            gift->setChatType(8);
            item = gift;
        } else {
            item = line(kind, 7, "Ann", "hello");
        }
        // Eight of the eighteen kinds give a line. The rest must return null, as a null message
        // does, so callers have to check the result before using it.
        const bool shown = kind == 0 || kind == 2 || kind == 5 || kind == 7 || kind == 8 || kind == 10 || kind == 15
                           || kind == 17;
        EXPECT_EQ(XXChatCell::updateWithMessageItem(item) != nullptr, shown) << "kind " << kind;
    }
    EXPECT_EQ(XXChatCell::updateWithMessageItem(nullptr), nullptr);
}

TEST_F(ChatCell, PublicAndPrivateLinesTrimTheTextAndLinkTheName)
{
    for (int kind : {0, 2}) {
        const auto item = line(kind, 77, "Ann", " \t hi there \t");
        const auto c = XXChatCell::updateWithMessageItem(item);
        ASSERT_TRUE(c);
        const auto& text = c->attributedText();
        // Tabs and spaces go from both ends of the text, but the space inside it stays. Of the two
        // leading spaces the first is covered by the badge and the second keeps the name apart
        // from it.
        EXPECT_EQ(text.string(), "  Ann: hi there") << kind;
        EXPECT_TRUE(sameColour(text.textColor(), ui::whiteColor()));
        EXPECT_EQ(text.font().pointSize, 18);
        // The badge takes the first space's place.
        ASSERT_FALSE(text.runs().empty());
        EXPECT_TRUE(text.runs().front().attachment && text.runs().front().attachment->view);
        EXPECT_EQ(text.runs().front().range, (ui::NSRange{0, 1}));
        const auto* link = linkRun(*c);
        ASSERT_TRUE(link);
        EXPECT_EQ(textAt(text, link->range), "Ann:");
        // any_cast needs the exact stored type and throws on any other, so the link must hold its
        // id as int64_t, not as int.
        EXPECT_EQ(std::any_cast<int64_t>(link->link->data), 77);
        EXPECT_TRUE(link->link->color && sameColour(*link->link->color, ui::rgb(255, 182, 88)));
        EXPECT_GT(c->textHeight(), 0);
        // Lines wrap within three quarters of the 375-point screen, which is 281.25 points.
        EXPECT_LE(c->textWidth(), 375 * 0.75);
    }
    // Only spaces: the badge, the name, the colon and one space.
    EXPECT_EQ(XXChatCell::updateWithMessageItem(line(0, 77, "Ann", "   "))->attributedText().string(), "  Ann: ");
}

TEST_F(ChatCell, AnEmptyNameShowsTheIdLinkedAndTheMessageKeepsItsOwn)
{
    const auto item = line(0, 9123, "", "hey");
    const auto c = XXChatCell::updateWithMessageItem(item);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->attributedText().string(), "  9123: hey");
    const auto* link = linkRun(*c);
    ASSERT_TRUE(link);
    EXPECT_EQ(textAt(c->attributedText(), link->range), "9123:");
    EXPECT_EQ(std::any_cast<int64_t>(link->link->data), 9123);
    // The id replaces the empty name in the line only; building a line must not write back into
    // the message.
    EXPECT_EQ(item->fromName, "");
}

TEST_F(ChatCell, TextsAndColoursPerKind)
{
    struct Row {
        int kind;
        std::string name, content, text;
        ui::Color colour;
    };
    // The kinds differ in what they use of a message. Kind 7 shows the content without the name,
    // kind 15 puts a greeting and the name before it, and kind 17 ignores the content for a fixed
    // wording whose last space is kept for a picture.
    const Row rows[] = {
        {7, "Ann", "全场广播", "全场广播", ui::rgb(206, 148, 228)},
        {15, "Ann", "升级到LV5", " 恭喜Ann 升级到LV5", ui::whiteColor()},
        {17, "Ann", "whatever it said", "  Ann: 点亮了爱心 ", ui::rgb(246, 47, 116)},
    };
    for (const auto& row : rows) {
        const auto c = XXChatCell::updateWithMessageItem(line(row.kind, 7, row.name, row.content));
        ASSERT_TRUE(c) << row.kind;
        EXPECT_EQ(c->attributedText().string(), row.text) << row.kind;
        EXPECT_TRUE(sameColour(c->attributedText().textColor(), row.colour)) << row.kind;
    }
    EXPECT_EQ(XXChatCell::updateWithMessageItem(line(15, 7, "Ann", "升级到LV5"))->attributedText().font(),
              VMFontCategory::maxBoldFont());
    // An entry line (kind 5) and a notice (kind 10) through the same dispatch:
    // their heads and colours (their texts come from the message's own wording).
    const auto entry = XXChatCell::updateWithMessageItem(line(5, 7, "Ann", "进入房间"));
    ASSERT_TRUE(entry);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this head.
    EXPECT_EQ(entry->attributedText().string().rfind("  Ann ", 0), 0u);
    EXPECT_TRUE(sameColour(entry->attributedText().textColor(), ui::rgb(52, 52, 52)));
    const auto* entryLink = linkRun(*entry);
    ASSERT_TRUE(entryLink);
    EXPECT_EQ(textAt(entry->attributedText(), entryLink->range), "Ann");
    EXPECT_TRUE(entryLink->link->color && sameColour(*entryLink->link->color, ui::rgb(255, 186, 0)));
    const auto dispatched = XXChatCell::updateWithMessageItem(line(10, 0, "", "维护"));
    ASSERT_TRUE(dispatched);
    EXPECT_EQ(dispatched->attributedText().string().rfind("系统消息: ", 0), 0u);
    EXPECT_TRUE(sameColour(dispatched->attributedText().textColor(), ui::rgb(120, 238, 156)));
    // A notice (kind 10) reads "系统消息:" and its text.
    auto notice = line(10, 0, "", "");
    notice->content = "维护";
    // Calling the notice builder directly must give the same head and colour as going through the
    // dispatch above.
    const auto shown = XXChatCell::updateWithPublicNotice(*notice);
    EXPECT_EQ(shown->attributedText().string().rfind("系统消息: ", 0), 0u);
    EXPECT_TRUE(sameColour(shown->attributedText().textColor(), ui::rgb(120, 238, 156)));
}

TEST_F(ChatCell, ALikeLineEndsWithItsHeartPicture)
{
    for (int index = 0; index < 5; ++index) {
        auto item = line(17, 7, "Ann", "");
        // The message's number picks the picture, counted from 0 here but from 1 in the names: 0
        // gives zan_1 and 4 gives zan_5.
        item->randoms = index;
        const auto c = XXChatCell::updateWithMessageItem(item);
        const auto& text = c->attributedText();
        const auto& last = text.runs().back();
        ASSERT_TRUE(last.attachment && last.attachment->image);
        // The picture occupies the line's final position, a single one, just as the badge occupies
        // the first.
        EXPECT_EQ(last.range, (ui::NSRange{text.length() - 1, 1}));
        EXPECT_EQ(last.attachment->size, (ui::Size{28, 13}));
        EXPECT_EQ(last.attachment->image, ui::UIImage::imageNamed("zan_" + std::to_string(index + 1)));
    }
    EXPECT_EQ(XXChatCell::likeImage(*line(0, 7, "Ann", "")), nullptr);
}

TEST_F(ChatCell, AGiftLineIsANoticeWithThreeBlankMarksAndBothNamesLinked)
{
    auto gift = std::make_shared<VMGiftMessagetItem>();
    gift->setChatType(8);
    auto rose = std::make_shared<VMGiftItem>();
    rose->ID = 1;
    rose->name = "Rose";
    gift->setFromId(7, "Ann", 8, "Bo", rose, 2, 2);
    const auto c = XXChatCell::updateWithMessageItem(gift);
    ASSERT_TRUE(c);
    const std::string& text = c->attributedText().string();
    EXPECT_EQ(text.rfind("系统消息:", 0), 0u);
    // Each mark is one byte with the value 2, so the last three bytes of the string are exactly
    // the three marks.
    EXPECT_EQ(text.substr(text.size() - 3), "\x02\x02\x02");
    EXPECT_TRUE(sameColour(c->attributedText().textColor(), ui::rgb(120, 238, 156)));
    // The prefix is a link without data; the names carry their ids.
    const auto* prefix = linkRun(*c, 0);
    ASSERT_TRUE(prefix);
    EXPECT_FALSE(prefix->link->data.has_value());
    const auto* from = linkRun(*c, 1);
    // Links are numbered in text order: the prefix is 0, the sender 1 and the receiver 2.
    const auto* to = linkRun(*c, 2);
    ASSERT_TRUE(from && to);
    EXPECT_EQ(std::any_cast<int64_t>(from->link->data), 7);
    EXPECT_EQ(std::any_cast<int64_t>(to->link->data), 8);
}

// The anchor's lines wear his charm badge in a live zovu, and the
// broadcasting anchor's own lines wear it in any room.
TEST_F(ChatCell, TheAnchorBadgeRuleHoldsAcrossRoomKinds)
{
    auto anchor = std::make_shared<VMUserItem>();
    anchor->ID = 7001;
    room->anchorUserItem = anchor;
    struct Row {
        bool fangjian, isMine;
        int64_t from;
        bool anchorBadge;
    };
    // Two ways lead to the anchor's badge: the sender is the room's anchor while fangjian is
    // false, or isMine is true and the sender is the current user, 5001. In the fifth row the
    // anchor 7001 meets neither, since fangjian is true and he is not the current user.
    const Row rows[] = {
        {false, false, 7001, true}, {false, false, 7002, false}, {true, false, 7001, false},
        {true, true, 5001, true},   {true, true, 7001, false},   {false, true, 5001, true},
    };
    for (const auto& row : rows) {
        VMMediaWebclientManger::defaultWebClient().setIsFangjian(row.fangjian);
        VMTempData::instance().isMine = row.isMine;
        const auto badge = XXChatCell::setUpChatLevelView(*line(0, row.from, "x", "y"));
        // An anchor's badge is his tier picture without the viewers' shadow.
        EXPECT_EQ(badge->shadowOpacity() == 0, row.anchorBadge)
            << "fangjian " << row.fangjian << " isMine " << row.isMine << " from " << row.from;
    }
    room->anchorUserItem.reset();
}

// The outline copy lies a point out all round the line, so the copies it
// draws a point off in every direction stay inside its frame.
TEST_F(ChatCell, TheOutlineLabelLiesAPointOutAllRound)
{
    auto cell = ui::make<XXChatCell>("BZLivetableView");
    cell->setFrame(ui::Rect(0, 0, 200, 30));
    const auto c = XXChatCell::updateWithMessageItem(line(0, 7, "Ann", "hi"));
    cell->label()->setTextContainer(c);
    cell->bgLabel()->setTextContainer(XXChatCell::outlineOf(c));
    // The frames are compared after a layout pass with both labels filled. A front label at 5, 3
    // sized 100 by 20 needs its copy at 4, 2 sized 102 by 22: one point more on each side.
    cell->layoutIfNeeded();
    const ui::Rect front = cell->label()->frame();
    const ui::Rect back = cell->bgLabel()->frame();
    EXPECT_EQ(back.x(), front.x() - 1);
    EXPECT_EQ(back.y(), front.y() - 1);
    EXPECT_EQ(back.width(), front.width() + 2);
    EXPECT_EQ(back.height(), front.height() + 2);
    // The copy takes no touches, so taps on links are left to the front label.
    EXPECT_FALSE(cell->bgLabel()->isUserInteractionEnabled());
    EXPECT_TRUE(cell->label()->highlightedLinkColor() && sameColour(*cell->label()->highlightedLinkColor(), ui::redColor()));
}

// Another user's name is cut before the line measures or draws it: a name of
// a megabyte took seconds and hundreds of megabytes to lay out. The line keeps
// the name's first characters, whole, linked to its sender.
TEST_F(ChatCell, AHostileSendersNameIsCutBeforeTheLineIsLaidOut)
{
    // ThreadSanitizer multiplies both running time and memory, so under it the limits below would
    // measure the tool and not the layout.
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    // Appends whole units until the size is reached, so a UTF-8 sequence is never split. The
    // result can exceed the request by less than one unit, which the reserve allows for.
    auto repeated = [](const std::string& unit, size_t bytes) {
        std::string text;
        text.reserve(bytes + unit.size());
        while (text.size() < bytes)
            text += unit;
        return text;
    };
    constexpr size_t kMiB = 1 << 20;
    const struct Row {
        const char* why;
        std::string name;
    } rows[] = {
        {"a megabyte of tabs", repeated("\t", kMiB)},
        {"a megabyte of direction overrides and isolates",
         repeated("\xe2\x80\xae\xe2\x81\xa7" "a" "\xe2\x80\xac\xe2\x81\xa9", kMiB)},
        {"a megabyte of emoji and joined families",
         repeated("\xf0\x9f\x98\x80\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", kMiB)},
        {"64 KB of tabs", repeated("\t", 64 * 1024)},
        {"a megabyte of lines", repeated("x\n", kMiB)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // These kinds put the sender's name into differently built lines, so each has to apply the
        // cut.
        for (const int kind : {0, 5, 15, 17}) {
            SCOPED_TRACE(kind);
            const auto item = line(kind, 42, row.name, "hello");
            // Measured here, not in a child: the line's badges load pictures
            // on other threads. An uncut name finished too, in seconds.
            rusage before{}, after{};
            // ru_maxrss is the highest memory use of the process so far and never falls. The
            // difference therefore shows only growth beyond earlier peaks, and a cheap row after a
            // costly one reads 0.
            getrusage(RUSAGE_SELF, &before);
            timespec cpuBefore{}, cpuAfter{};
            // This clock counts the CPU time of the calling thread alone, which keeps picture
            // loading on other threads and time spent waiting out of the figure.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
            const auto c = XXChatCell::updateWithMessageItem(item);
            ASSERT_TRUE(c);
            const ui::Size size = c->textSize();
            // The height is capped so that a very tall line cannot make the surface itself the
            // memory cost: a line of 50000 points gets 2001 rows. The extra row makes up for the
            // fraction int() drops and keeps the height above zero.
            cairo_surface_t* surface = cairo_image_surface_create(
                CAIRO_FORMAT_ARGB32, int(std::ceil(XXChatCell::layoutWidth())), int(std::min(size.height, 2000.0)) + 1);
            cairo_t* cr = cairo_create(surface);
            c->draw(cr, ui::Point{0, 0});
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
            getrusage(RUSAGE_SELF, &after);
            // Seconds and nanoseconds are subtracted separately, and a negative nanosecond part
            // corrects itself: from 10.9 s to 11.1 s is 1 - 0.8 = 0.2. Linux reports ru_maxrss in
            // KiB, so dividing by 1024 gives MiB.
            struct {
                double cpuSeconds;
                long peakGrowthMiB;
            } cost{double(cpuAfter.tv_sec - cpuBefore.tv_sec) + double(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e9,
                   (after.ru_maxrss - before.ru_maxrss) / 1024};
            // This is a size in bytes, so the limit below allows four, the longest UTF-8 code
            // point, for each permitted character, and 64 more for the fixed wording.
            const size_t shown = c->attributedText().string().size();
            EXPECT_GT(shown, 0u);
            // A private line's text holds the sender's name too: it is cut
            // as well.
            EXPECT_LT(shown, 4 * (XXChatCell::kMaxNameCharacters + XXChatCell::kMaxTextCharacters) + 64)
                << "the name is cut";
            // Tens of milliseconds on a quiet machine; an uncut name of tabs
            // took 7.6 s and 837 MB.
            EXPECT_LT(cost.cpuSeconds, 1.0);
            EXPECT_LT(cost.peakGrowthMiB, 100);
        }
    }
}

// The cut name is the name's beginning, whole characters and an ellipsis,
// on one line, and it is the link to the sender.
TEST_F(ChatCell, ACutNameKeepsItsBeginningAndItsLink)
{
    // One hundred characters of three bytes each. The first row below can thus cut at 3 *
    // kMaxNameCharacters bytes and land between two characters.
    std::string name;
    for (int i = 0; i < 100; ++i)
        name += "\xe5\x90\x8d"; // 名
    const struct Row {
        // A name is cut for length or at a line break: "Ann\nBob" is short but still loses its
        // second line and gains the ellipsis. "Ann" needs no cut and gets none.
        std::string name, shown;
    } rows[] = {
        {name, name.substr(0, 3 * XXChatCell::kMaxNameCharacters) + "\xe2\x80\xa6"},
        {"Ann\nBob", "Ann\xe2\x80\xa6"},
        {"Ann", "Ann"},
    };
    for (const Row& row : rows) {
        const auto c = XXChatCell::updateWithMessageItem(line(0, 42, row.name, "hi"));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->attributedText().string(), "  " + row.shown + ": hi");
        const auto* link = linkRun(*c);
        ASSERT_TRUE(link);
        // The link spans the shortened name, the ellipsis and the colon, so the tappable part
        // matches what is shown.
        EXPECT_EQ(textAt(c->attributedText(), link->range), row.shown + ":");
    }
}

} // namespace
