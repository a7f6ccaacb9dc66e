// Text from outside in a toast, an alert or a label: a server's message of
// megabytes, or tens of kilobytes without a break point, is cut to what a
// person reads before it is laid out, so showing it takes a moment; and the
// toast centre keeps a bounded history however many toasts come.
#include "KitFixture.h"
#include "platform/ReadableText.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertPanel.h"
#include "platform/ui/UILabel.h"
#include "support/BoundedChild.h"
#include "support/CostBounds.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using ui::ToastCenter;

const std::string kEllipsis = "\xe2\x80\xa6";

using test_support::repeated;

size_t codePoints(const std::string& text)
{
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

size_t linesOf(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')) + 1; }

struct OutsideText {
    const char* why;
    std::string text;
};

std::vector<OutsideText> outsideTexts()
{
    return {
        // Pango asked for 1.3 GB and GLib aborted the client.
        {"50 MB without a break", std::string(50u << 20, 'x')},
        // 3.6 to 5.9 s of layout for one toast.
        {"60 KB without a break", std::string(60u << 10, 'x')},
        {"60 KB of Chinese without a break", repeated("\xe4\xbd\xa0", 20000)},
        {"20,000 short lines", repeated("ok\n", 20000)},
        // Marks that all stack on one letter: one character to the eye.
        {"one letter under 100,000 combining marks", "a" + repeated("\xcc\x81", 100000)},
        {"1 MB of stray continuation bytes", std::string(1u << 20, '\x80')},
    };
}

class OutsideTextTest : public kit_test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        ToastCenter::defaultCenter().reset();
        // Fonts are found and loaded once, here, not in the measured piece.
        ToastCenter::defaultCenter().makeToast("warm up");
        ToastCenter::defaultCenter().reset();
    }
    void TearDown() override
    {
        ToastCenter::defaultCenter().reset();
        KitTest::TearDown();
    }
};

} // namespace

TEST_F(OutsideTextTest, AToastShowsAServersLongMessageCutAndAtOnce)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    for (const auto& row : outsideTexts()) {
        SCOPED_TRACE(row.why);
        // The child reports what the toast shows: its characters, lines and
        // whether it ends in an ellipsis.
        const auto cost = test_support::costInChild(
            [&] {
                ToastCenter::defaultCenter().makeToast(row.text);
                const std::string text = ToastCenter::defaultCenter().currentText();
                const bool cut = text.size() >= kEllipsis.size() &&
                                 text.compare(text.size() - kEllipsis.size(), kEllipsis.size(), kEllipsis) == 0;
                return long(codePoints(text)) * 1000 + long(linesOf(text)) * 10 + (cut ? 1 : 0);
            },
            4);
        EXPECT_TRUE(cost.finished) << "killed after 4 s of CPU, or crashed";
        if (!cost.finished)
            continue;
        EXPECT_EQ(cost.result % 10, 1) << "the toast's text ends in an ellipsis";
        EXPECT_LE(size_t(cost.result / 1000), ToastCenter::kMaxCharacters + 1);
        EXPECT_LE(size_t(cost.result % 1000 / 10), ToastCenter::kMaxLines);
        // A tenth of a second on a quiet machine; under the sanitizers on a
        // loaded one, several times that. An uncut text took seconds.
        EXPECT_LT(cost.cpuSeconds, 0.5);
        EXPECT_LT(cost.peakGrowthMiB, 100);
    }
}

// Whether the text is within the limits and ends in an ellipsis.
static bool cutTo(const std::string& text, size_t characters, size_t lines)
{
    return codePoints(text) <= characters + 1 && linesOf(text) <= lines && text.ends_with(kEllipsis);
}

TEST_F(OutsideTextTest, AnAlertAndALabelShowALongTextCut)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    for (const auto& row : outsideTexts()) {
        SCOPED_TRACE(row.why);
        // The label takes its text by value, as the client hands over what it
        // received: the copy made here is the test's, not the label's cost.
        std::string forLabel = row.text;
        // In a child: an uncut text made Pango abort the program.
        const auto cost = test_support::costInChild(
            [&] {
                // The alert's title and message as its panel lays them out.
                ui::UIAlertPanel panel(row.text, row.text, {"OK"}, false, {});
                std::vector<std::string> texts;
                std::vector<const ui::UIView*> pending{&panel};
                while (!pending.empty()) {
                    const ui::UIView* view = pending.back();
                    pending.pop_back();
                    if (const auto* label = dynamic_cast<const ui::UILabel*>(view); label && label->text() != "OK")
                        texts.push_back(label->text());
                    for (const auto& child : view->subviews())
                        pending.push_back(child.get());
                }
                const bool alertCut =
                    texts.size() == 2 && std::all_of(texts.begin(), texts.end(), [](const std::string& text) {
                        return cutTo(text, ui::UIAlertPanel::kMaxMessageCharacters, ui::UIAlertPanel::kMaxMessageLines);
                    });
                ui::UILabel label;
                label.setText(std::move(forLabel));
                (void)label.sizeThatFits(ui::Size{300, 0});
                const bool labelCut = cutTo(label.text(), ui::UILabel::kMaxCharacters, ui::UILabel::kMaxLines);
                return long(alertCut) * 10 + long(labelCut);
            },
            4);
        EXPECT_TRUE(cost.finished) << "killed after 4 s of CPU, or crashed";
        if (!cost.finished)
            continue;
        EXPECT_EQ(cost.result / 10, 1) << "the alert's title and message are cut";
        EXPECT_EQ(cost.result % 10, 1) << "the label's text is cut";
        EXPECT_LT(cost.cpuSeconds, 1.0);
        EXPECT_LT(cost.peakGrowthMiB, 100);
    }
}

TEST_F(OutsideTextTest, AThousandToastsKeepABoundedHistory)
{
    auto& toasts = ToastCenter::defaultCenter();
    for (int i = 0; i < 1000; ++i)
        toasts.makeToast("toast " + std::to_string(i));
    // Each shows for its time, fades, and the next comes.
    for (int i = 0; i < 1000 && !toasts.currentText().empty(); ++i)
        advance(int((ToastCenter::kDuration + ToastCenter::kFade) * 1000) + 50);
    EXPECT_TRUE(toasts.currentText().empty());
    ASSERT_EQ(toasts.history().size(), ToastCenter::kMaxHistory);
    EXPECT_EQ(toasts.history().back(), "toast 999");
    EXPECT_EQ(toasts.history().front(), "toast " + std::to_string(1000 - ToastCenter::kMaxHistory));
}

TEST(ReadableTextTest, CutsAtCharactersAndLinesNeverInsideACharacter)
{
    struct Row {
        std::string text;
        size_t characters, lines;
        std::string cut;
    } rows[] = {
        {"short", 10, 2, "short"},          // nothing to cut: as it is
        {"abcdef", 3, 2, "abc\xe2\x80\xa6"},
        {"\xe4\xbd\xa0\xe5\xa5\xbd\xe5\x90\x97", 2, 2, "\xe4\xbd\xa0\xe5\xa5\xbd\xe2\x80\xa6"}, // whole characters
        {"one\ntwo\nthree", 100, 2, "one\ntwo\xe2\x80\xa6"},
        {"one \n\ntwo", 100, 2, "one\xe2\x80\xa6"}, // no blank tail before the ellipsis
        {"one\ntwo", 100, 2, "one\ntwo"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 1, 1, "\xf0\x9f\x98\x80\xe2\x80\xa6"},
        // Stray continuation bytes start no character, so the byte bound ends
        // the read inside the one that follows them: the cut goes back to its
        // start, never leaving its lead byte to swallow the ellipsis.
        {"a" + std::string(6, '\x80') + "\xe4\xbd\xa0x", 2, 1, "a" + std::string(6, '\x80') + "\xe2\x80\xa6"},
        {"a" + std::string(6, '\x80') + "\xe4\xbdx", 2, 1, "a" + std::string(6, '\x80') + "\xe2\x80\xa6"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform::readableText(row.text, row.characters, row.lines), row.cut) << row.text;
}

// What a reader takes for one character may be several code points: the cut
// falls between them, never between a letter and its accent, inside an emoji
// sequence or between a flag's two letters (Unicode's grapheme clusters).
TEST(ReadableTextTest, CutsBetweenGraphemes)
{
    const std::string accented = "e\xcc\x81";                                                     // e + U+0301
    const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"; // man ZWJ woman ZWJ girl
    const std::string japan = "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5";                             // J P
    const std::string states = "\xf0\x9f\x87\xba\xf0\x9f\x87\xb8";                            // U S
    const std::string thumb = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";                             // thumbs up, skin tone
    const std::string hangul = "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab";                          // jamo of one syllable
    const std::string ellipsis = "\xe2\x80\xa6";
    struct Row {
        const char* why;
        std::string text;
        size_t characters;
        std::string cut;
    } rows[] = {
        {"an accent stays on its letter", accented + accented + accented, 3, accented + ellipsis},
        {"a family stays whole", "ab" + family + "cd", 4, "ab" + ellipsis},
        {"a family that fits", "ab" + family + "cd", 7, "ab" + family + ellipsis},
        {"flags pair their letters", japan + states, 3, japan + ellipsis},
        {"a skin tone stays on its emoji", "x" + thumb + "y", 2, "x" + ellipsis},
        {"a syllable of jamo stays whole", "a" + hangul + "b", 3, "a" + ellipsis},
        {"marks on a second line's letter", "ab\n" + accented + accented, 6, "ab\n" + accented + ellipsis},
        // Far past the look-back that finds the cut's grapheme, which could
        // start between a flag's two letters and pair the wrong ones: kept
        // 7,997 bytes, ending on a lone letter.
        {"a thousand flags after a letter", "x" + repeated(japan, 1000), 2000, "x" + repeated(japan, 999) + ellipsis},
        {"a thousand flags", repeated(japan, 1000), 1999, repeated(japan, 999) + ellipsis},
        {"flags after a letter, cut at a flag's end", "x" + repeated(states, 500), 801, "x" + repeated(states, 400) + ellipsis},
        // A text that is one grapheme up to the bound keeps its first code
        // points: an ellipsis alone would say less.
        {"one grapheme past the bound", "a" + std::string("\xcc\x81\xcc\x82\xcc\x83\xcc\x84"), 3, "a\xcc\x81\xcc\x82" + ellipsis},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform::readableText(row.text, row.characters, 10), row.cut) << row.why;
}
