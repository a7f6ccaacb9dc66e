// Editing inside a text field or text view as a desktop keyboard does it: an
// insertion point moved by characters (whole UTF-8 code points), lines and
// the ends of a line; typing and both deletions around it; Tab from one text
// input of the screen to the next; and the insertion point drawn where it is.
#include "KitFixture.h"

#include "platform/TextLayout.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"

#include <sstream>
#include <string>
#include <vector>

using namespace ui;
using kit_test::KitTest;

namespace {

// The input's text with "|" where its insertion point is.
std::string textWithCursor(const std::string& text, size_t cursor)
{
    return text.substr(0, cursor) + "|" + text.substr(std::min(cursor, text.size()));
}

// Runs keys written as words ("Left Left Delete", "type:主") on the first
// responder; false at the first key nobody took.
bool pressKeys(const std::string& keys)
{
    std::istringstream words(keys);
    std::string word;
    while (words >> word) {
        bool taken = false;
        if (word.rfind("type:", 0) == 0)
            taken = UIEvents::typeText(word.substr(5));
        else if (word == "Backspace")
            taken = UIEvents::deleteBackward();
        else if (word == "Return")
            taken = UIEvents::pressReturn();
        else {
            static const std::pair<const char*, EditingKey> names[] = {
                {"Left", EditingKey::Left}, {"Right", EditingKey::Right},   {"Up", EditingKey::Up},
                {"Down", EditingKey::Down}, {"Home", EditingKey::Home},     {"End", EditingKey::End},
                {"Delete", EditingKey::Delete}, {"Tab", EditingKey::Tab}, {"BackTab", EditingKey::BackTab},
            };
            auto it = std::find_if(std::begin(names), std::end(names), [&](auto& n) { return word == n.first; });
            if (it == std::end(names)) {
                ADD_FAILURE() << "no key named " << word;
                return false;
            }
            taken = UIEvents::pressKey(it->second);
        }
        if (!taken)
            return false;
    }
    return true;
}

// Columns of the view's picture where the insertion point's blue is.
std::pair<int, int> caretColumns(UIView& view)
{
    auto picture = renderImage(view);
    int first = picture.width(), last = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (const auto p = picture.pixel(x, y); p.a > 0 && p.b > 200 && p.r < 90 && p.g < 170) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

} // namespace

TEST_F(KitTest, EditingKeysMoveTheInsertionPointAndEditAroundIt)
{
    struct Case {
        bool multiLine;
        const char* typed;  // typed first: the insertion point is at its end
        const char* keys;
        const char* expected;  // the text, "|" at the insertion point
    };
    const Case cases[] = {
        // By character: a Chinese character and an emoji are one step each.
        {false, "主播ab", "Left Left", "主播|ab"},
        {false, "主播ab", "Left Left Left type:x", "主x|播ab"},
        {false, "a😀b", "Left Left", "a|😀b"},
        {false, "a😀b", "Left Left Delete", "a|b"},
        {false, "a😀b", "Left Backspace", "a|b"},
        {false, "主播ab", "Home Right Backspace", "|播ab"},
        {false, "主播ab", "Left Left Delete", "主播|b"},
        // The ends of the field, and keys that would go past them.
        {false, "主播ab", "Home", "|主播ab"},
        {false, "主播ab", "Home End", "主播ab|"},
        {false, "主播ab", "Home Left Backspace", "|主播ab"},
        {false, "主播ab", "Right Delete", "主播ab|"},
        {false, "", "Left Right Home End Delete Backspace", "|"},
        {false, "ab", "Home type:主 type:播", "主播|ab"},
        // A field has one line: up and down leave the point where it is.
        {false, "主播ab", "Left Up Down", "主播a|b"},
        // A text view's lines: up and down keep the column, the ends of a
        // line are its own.
        {true, "abc\nabcde\nab", "Up", "abc\nab|cde\nab"},
        {true, "abc\nabcde\nab", "Up Up", "ab|c\nabcde\nab"},
        {true, "abc\nabcde\nab", "Up Up Up", "|abc\nabcde\nab"},
        {true, "abc\nabcde\nab", "Up Up Down Down", "abc\nabcde\nab|"},
        {true, "abc\nabcde\nab", "Up Right Right Right Down", "abc\nabcde\nab|"},
        {true, "abc\nabcde\nab", "Up Home", "abc\n|abcde\nab"},
        {true, "abc\nabcde\nab", "Up End", "abc\nabcde|\nab"},
        {true, "abc\nabcde\nab", "Down Home Backspace", "abc\nabcde|ab"},
        // Up then down comes back to the column it left, through a shorter line.
        {true, "主播\n直播间", "Up Down", "主播\n直播间|"},
        {true, "abcde\na\nabcde", "Left Up Up", "abcd|e\na\nabcde"},
        {true, "ab", "Left Return", "a\n|b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " then " + c.keys);
        auto window = make<UIWindow>();
        window->makeKeyAndVisible();
        std::shared_ptr<UIView> view;
        UITextInput* input = nullptr;
        std::function<std::string()> text;
        if (c.multiLine) {
            auto v = make<UITextView>(Rect(10, 10, 300, 200));
            view = v, input = v.get(), text = [v] { return v->text(); };
        } else {
            auto f = make<UITextField>(Rect(10, 10, 300, 30));
            view = f, input = f.get(), text = [f] { return f->text(); };
        }
        window->addSubview(view);
        UIEvents::tapView(*view);
        ASSERT_TRUE(view->isFirstResponder());
        // Typed a line at a time, as return makes the breaks.
        std::string typed = c.typed;
        for (size_t start = 0; start <= typed.size();) {
            const size_t end = std::min(typed.find('\n', start), typed.size());
            if (end > start)
                UIEvents::typeText(typed.substr(start, end - start));
            if (end < typed.size())
                UIEvents::pressReturn();
            start = end + 1;
        }
        ASSERT_EQ(text(), c.typed);
        ASSERT_EQ(input->cursor(), typed.size());
        pressKeys(c.keys);
        EXPECT_EQ(textWithCursor(text(), input->cursor()), c.expected);
    }
}

TEST_F(KitTest, SettingTheTextPutsTheInsertionPointAtItsEndAndTheDelegateSeesWhereTypingGoes)
{
    struct Recording : UITextFieldDelegate {
        bool shouldChangeCharacters(UITextField&, size_t location, size_t length, const std::string& r) override
        {
            changes.push_back(std::to_string(location) + "+" + std::to_string(length) + ":" + r);
            return r != "!";
        }
        std::vector<std::string> changes;
    } delegate;
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto field = make<UITextField>(Rect(10, 10, 300, 30));
    field->setDelegate(&delegate);
    window->addSubview(field);
    UIEvents::tapView(*field);
    field->setText("主播ab");
    EXPECT_EQ(field->cursor(), field->text().size());
    pressKeys("Home Right type:x type:!");
    EXPECT_EQ(textWithCursor(field->text(), field->cursor()), "主x|播ab") << "a refused change moves nothing";
    pressKeys("Delete Right Backspace");
    // Bytes: 主 and 播 are three each.
    const std::vector<std::string> expected = {"3+0:x", "4+0:!", "4+3:", "4+1:"};
    EXPECT_EQ(delegate.changes, expected);
    EXPECT_EQ(textWithCursor(field->text(), field->cursor()), "主x|b");
    // A change made by a screen in the middle of typing (a field cut to its
    // length) leaves the point at the end of what stays.
    field->setText("ab");
    EXPECT_EQ(textWithCursor(field->text(), field->cursor()), "ab|");
    field->setCursor(1);
    EXPECT_EQ(field->cursor(), 1u);
    field->setText("主");
    field->setCursor(2);
    EXPECT_TRUE(field->cursor() == 0 || field->cursor() == 3) << "never inside a character: " << field->cursor();
}

TEST_F(KitTest, TabMovesTheFocusThroughTheScreensTextInputsInReadingOrder)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    // Added out of their order on the screen; a hidden field, a disabled one
    // and a text view that cannot be edited are passed over.
    auto last = make<UITextField>(Rect(10, 300, 300, 30));
    auto first = make<UITextField>(Rect(10, 20, 140, 30));
    auto beside = make<UITextField>(Rect(160, 20, 140, 30));
    auto notes = make<UITextView>(Rect(10, 100, 300, 100));
    auto hidden = make<UITextField>(Rect(10, 220, 300, 30));
    hidden->setHidden(true);
    auto disabled = make<UITextField>(Rect(10, 260, 300, 30));
    disabled->setEnabled(false);
    auto readOnly = make<UITextView>(Rect(10, 400, 300, 60));
    readOnly->setEditable(false);
    auto box = make<UIView>(Rect(0, 0, 375, 667));
    for (auto v : std::vector<std::shared_ptr<UIView>>{last, readOnly, disabled, notes, beside, hidden})
        box->addSubview(v);
    window->addSubview(box);
    window->addSubview(first);

    struct Step {
        const char* key;
        UIView* focused;
    };
    const Step steps[] = {
        {"Tab", first.get()},  {"Tab", beside.get()},     {"Tab", notes.get()},    {"Tab", last.get()},
        {"Tab", first.get()},  {"BackTab", last.get()},   {"BackTab", notes.get()}, {"BackTab", beside.get()},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        EXPECT_TRUE(pressKeys(s.key));
        EXPECT_EQ(UIView::currentFirstResponder(), s.focused);
    }
    // Typing follows the focus.
    pressKeys("type:主");
    EXPECT_EQ(beside->text(), "主");
    EXPECT_TRUE(UIView::isKeyboardVisible());
}

TEST_F(KitTest, TheInsertionPointIsDrawnWhereItIs)
{
    auto window = make<UIWindow>();
    window->setBackgroundColor(whiteColor());
    window->makeKeyAndVisible();
    auto field = make<UITextField>(Rect(20, 20, 300, 40));
    field->setBackgroundColor(whiteColor());
    window->addSubview(field);
    auto view = make<UITextView>(Rect(20, 80, 300, 120));
    window->addSubview(view);

    UIEvents::tapView(*field);
    UIEvents::typeText("主播 live");
    const Rect text = field->editingRectForBounds(field->bounds());
    platform::TextStyle style;
    style.font = field->font();
    struct Case {
        const char* keys;
        const char* before;  // what lies left of the point
    };
    const Case cases[] = {{"", "主播 live"}, {"Home", ""}, {"Right", "主"}, {"Right Right Right", "主播 l"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        pressKeys(c.keys);
        const auto [from, to] = caretColumns(*field);
        ASSERT_LE(from, to) << "no insertion point drawn";
        const double expected = text.x() + platform::TextLayout::measure(c.before, style).width;
        EXPECT_NEAR((from + to) / 2.0, expected, 2);
        EXPECT_LE(to - from, 3) << "a thin line";
    }
    // Not editing: no insertion point.
    field->resignFirstResponder();
    EXPECT_GT(caretColumns(*field).first, caretColumns(*field).second);

    // A line longer than the field scrolls so that the point stays in sight.
    auto narrow = make<UITextField>(Rect(20, 220, 120, 40));
    narrow->setBackgroundColor(whiteColor());
    window->addSubview(narrow);
    UIEvents::tapView(*narrow);
    UIEvents::typeText("一二三四五六七八九十一二三四五六七八九十");
    {
        const auto [from, to] = caretColumns(*narrow);
        ASSERT_LE(from, to) << "no insertion point drawn at the end of a long line";
        EXPECT_GT(from, 60) << "at the right of the field";
        EXPECT_LT(to, 120);
    }
    ASSERT_TRUE(renderPng(*window, kit_test::snapshotPath("insertion-point-scrolled.png")));
    pressKeys("Home");
    EXPECT_LT(caretColumns(*narrow).second, 6) << "back at the start, the line's start in sight";

    // The text view's point on its second line.
    UIEvents::tapView(*view);
    UIEvents::typeText("第一行");
    UIEvents::pressReturn();
    UIEvents::typeText("ab");
    pressKeys("Left");
    auto picture = renderImage(*view);
    int top = picture.height(), bottom = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (const auto p = picture.pixel(x, y); p.b > 200 && p.r < 90 && p.g < 170)
                top = std::min(top, y), bottom = std::max(bottom, y);
    const double line = platform::TextLayout::lineHeight(view->font());
    ASSERT_LE(top, bottom) << "no insertion point drawn in the text view";
    EXPECT_GT(top, view->textContainerInset().top + line * 0.8) << "on the second line";
    EXPECT_LT(bottom, view->textContainerInset().top + line * 2.2);

    ASSERT_TRUE(renderPng(*window, kit_test::snapshotPath("insertion-points.png")));
}
