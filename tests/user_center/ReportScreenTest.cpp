// The report screen against the demo world's report service: the default
// and chosen reasons, the other reason's limit counted in UTF-16 units, the
// return key, the keyboard sliding the screen, and the service's answers.
#include "UserCenterFixture.h"

#include "platform/Percent.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "user_center/UIComplainTableCell.h"
#include "user_center/XXComplainViewCtrl.h"

using namespace ui;

namespace {

constexpr const char* kReportPath = "/userinfo/report.html";

// The components are compared exactly and alpha is left out, so a shade near full red does not
// count.
bool isRed(const ui::Color& c) { return c.red == 1 && c.green == 0 && c.blue == 0; }

// Each test starts with the report screen on user 2001 already pushed. A test that needs a second
// screen assigns a new one to report, and the helpers then work on that one.
class ReportScreen : public user_center_test::UserCenterTest {
protected:
    void SetUp() override
    {
        UserCenterTest::SetUp();
        report = make<XXComplainViewCtrl>();
        report->setUserID(2001);
        push(report);
    }
    // Taps the box (choosing the other reason) and lets the keyboard and
    // the screen finish sliding, as they have before a finger moves on.
    void tapBox()
    {
        // The 400 ms outlast the keyboard's 0.25 s slide, so a tap that follows meets the screen
        // at rest.
        UIEvents::tapView(*report->textView());
        advance(400);
    }
    void typeOther(const std::string& text)
    {
        tapBox();
        UIEvents::typeText(text);
    }
    // ASSERT_TRUE leaves this helper only: with no cell the failure is recorded and the calling
    // test runs on.
    void tapRow(size_t row)
    {
        auto cell = report->tableView()->cellForRow({0, row});
        ASSERT_TRUE(cell);
        UIEvents::tapView(*cell);
        advance(400);
    }
    // Submits and waits for the one report request it sends.
    peers::HttpPeerRequest submit()
    {
        // The count is taken before the tap, so reports sent earlier in the same test cannot
        // satisfy the wait.
        const size_t before = services.peer.count(kReportPath);
        UIEvents::tapView(*report->submitButton());
        // EXPECT is used because ASSERT needs a function that returns void. If no report arrives,
        // the value returned is the one left from the submit before.
        EXPECT_TRUE(pump([&] { return services.peer.count(kReportPath) == before + 1; }));
        // The loop does not stop at a match: it walks the whole list, so the last report listed
        // wins and requests to other paths are skipped.
        for (const auto& r : services.peer.requests())
            if (r.path == kReportPath)
                last = r;
        return last;
    }
    std::vector<std::string> toasts() { return ToastCenter::defaultCenter().history(); }
    // A row counts as checked when its cell has an image in imageViewSel. A row with no cell, or
    // with a cell of another class, is left out.
    std::vector<size_t> checkedRows()
    {
        std::vector<size_t> rows;
        for (size_t row = 0; row < 6; ++row)
            if (auto cell = std::dynamic_pointer_cast<UIComplainTableCell>(report->tableView()->cellForRow({0, row})))
                if (cell->imageViewSel()->image())
                    rows.push_back(row);
        return rows;
    }

    std::shared_ptr<XXComplainViewCtrl> report;
    peers::HttpPeerRequest last;
};

} // namespace

TEST_F(ReportScreen, SubmittingAtOnceReportsTheFirstReasonAndPops)
{
    // Row 0 is checked before any tap, which is why submitting at once has a reason to send.
    EXPECT_EQ(checkedRows(), std::vector<size_t>{0});
    renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/report_screen.png");
    const auto sent = submit();
    EXPECT_EQ(sent.method, "POST");
    // The key is matched letter by letter, so it has to stay spelled as the screen sends it.
    EXPECT_EQ(sent.param("reproted_user_id"), "2001");
    EXPECT_EQ(sent.param("user_id"), "1001");
    // A row's text travels in content and the typed text in contents. Both are compared unescaped.
    EXPECT_EQ(platform::percentUnescape(sent.param("content")), "色情暴力");
    EXPECT_EQ(platform::percentUnescape(sent.param("contents")), "");
    ASSERT_TRUE(pump([&] { return !toasts().empty(); }));
    EXPECT_EQ(toasts(), std::vector<std::string>{"举报成功"});
    settle();
    EXPECT_EQ(nav->topViewController(), home.get());
}

TEST_F(ReportScreen, AChosenRowIsSentAndATypedTextIsNotAfterwards)
{
    typeOther("spam spam");
    // Choosing the box takes the check mark off the first row.
    EXPECT_TRUE(checkedRows().empty());
    // The first tap only puts the keyboard away; the second chooses.
    tapRow(3);
    EXPECT_FALSE(report->textView()->isFirstResponder());
    // With the other reason chosen selectRow() is -1, and the tap that closed the keyboard has not
    // changed that.
    EXPECT_EQ(report->selectRow(), -1);
    tapRow(3);
    EXPECT_EQ(report->selectRow(), 3);
    EXPECT_EQ(checkedRows(), std::vector<size_t>{3});
    const auto sent = submit();
    EXPECT_EQ(platform::percentUnescape(sent.param("content")), "广告营销");
    // "spam spam" was typed before the row was chosen and must not go out with it.
    EXPECT_EQ(platform::percentUnescape(sent.param("contents")), "");
}

TEST_F(ReportScreen, TheOtherReasonIsCountedInUtf16UnitsUpToForty)
{
    // A successful report pops the screen, so the rest of the test needs a new one.
    EXPECT_EQ(platform::percentUnescape(submit().param("content")), "色情暴力") << "the first reason goes out";
    ASSERT_TRUE(pump([&] { return !toasts().empty(); }));
    settle();
    // A fresh screen for the other reason.
    report = make<XXComplainViewCtrl>();
    report->setUserID(2001);
    push(report);
    // The history still holds the success toast, and the checks below compare the whole history.
    ToastCenter::defaultCenter().reset();

    // Chosen, but empty.
    tapBox();
    UIEvents::tapView(*report->submitButton());
    EXPECT_EQ(toasts(), std::vector<std::string>{"请选择举报理由"});

    // One typed text with the counter it gives, whether counter and text turn red, and whether a
    // submit goes through.
    struct Row {
        const char* why;
        std::string text;
        const char* counter;
        bool red;
        bool sent;
    };
    const std::string forty(40, 'a');
    const Row rows[] = {
        {"forty units are sent", forty, "40/40字", false, true},
        {"forty-one are refused", forty + "b", "41/40字", true, false},
        // U+1F600 takes two UTF-16 units: 39 letters and it make 41.
        {"a character beyond the basic plane counts two", std::string(39, 'a') + "\xF0\x9F\x98\x80", "41/40字", true, false},
        {"Chinese characters count one each", std::string("中文理由"), "4/40字", false, true},
    };
    // The service turns these down, so the screen stays for the next row.
    services.peer.route("POST", kReportPath,
                        [](const peers::HttpPeerRequest&) { return peers::jsonReply({{"code", 0}, {"msg", "稍后再试"}}); });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ToastCenter::defaultCenter().reset();
        tapBox();
        // The box is emptied with the delete key, as a user would do it, so each row's counter
        // starts from an empty text.
        while (!report->textView()->text().empty())
            UIEvents::deleteBackward();
        UIEvents::typeText(row.text);
        EXPECT_EQ(report->counter()->text(), row.counter);
        EXPECT_EQ(isRed(report->counter()->textColor()), row.red);
        EXPECT_EQ(isRed(report->textView()->textColor()), row.red);
        // Used by the refused rows; submit() takes a count of its own.
        const size_t before = services.peer.count(kReportPath);
        if (row.sent) {
            const auto sent = submit();
            EXPECT_EQ(platform::percentUnescape(sent.param("content")), "");
            EXPECT_EQ(platform::percentUnescape(sent.param("contents")), row.text);
            // The history was reset at the top of the pass, so equality also proves that no second
            // toast came.
            EXPECT_TRUE(pump([&] { return toasts() == std::vector<std::string>{"稍后再试"}; }));
            advance(5000);
        } else {
            UIEvents::tapView(*report->submitButton());
            // Gives a request sent by mistake the chance to reach the peer before the counts are
            // compared.
            drain();
            EXPECT_EQ(services.peer.count(kReportPath), before);
            EXPECT_EQ(toasts(), std::vector<std::string>{"举报理由不能超过40个字"});
        }
    }
}

TEST_F(ReportScreen, TheReturnKeyTypesNothingPastedLinesStay)
{
    typeOther("one");
    UIEvents::pressReturn();
    EXPECT_EQ(report->textView()->text(), "one");
    // The break arrives together with other text here, which counts as a paste and is kept, unlike
    // the lone return key above.
    UIEvents::typeText("\ntwo");
    EXPECT_EQ(report->textView()->text(), "one\ntwo");
}

TEST_F(ReportScreen, TheKeyboardSlidesTheScreenUpForTheBoxOnly)
{
    const double restingY = report->view().frame().y();
    ASSERT_EQ(restingY, 64);
    UIEvents::tapView(*report->textView());
    // The keyboard's 0.25 s: halfway through, the screen is on its way.
    advance(125);
    // presentationFrame() gives the position being drawn during the slide, frame() the one it ends
    // at.
    const double halfway = report->view().presentationFrame().y();
    EXPECT_LT(halfway, 64);
    EXPECT_GT(halfway, 64 - 216);
    advance(200);
    // 325 ms have passed, more than the slide takes, and the screen rests 216 points higher, at
    // -152.
    EXPECT_EQ(report->view().frame().y(), 64 - 216);
    renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/report_keyboard.png");

    // Off the box, between the counter and the button.
    UIView& footer = *report->tableView()->tableFooterView();
    // The point is given in the footer's coordinates and converted to the window's, which tap()
    // works in.
    UIEvents::tap(window(), footer.convertPointTo(Point{100, 149}, nullptr));
    EXPECT_FALSE(report->textView()->isFirstResponder());
    advance(300);
    EXPECT_EQ(report->view().frame().y(), 64);
}

TEST_F(ReportScreen, ARefusalIsToldAndTheSameChoiceGoesAgain)
{
    services.peer.route("POST", kReportPath, [](const peers::HttpPeerRequest&) {
        return peers::jsonReply({{"code", 0}, {"msg", "举报对象不存在"}});
    });
    tapRow(1);
    submit();
    ASSERT_TRUE(pump([&] { return !toasts().empty(); }));
    EXPECT_EQ(toasts(), std::vector<std::string>{"举报对象不存在"});
    settle();
    EXPECT_EQ(nav->topViewController(), report.get());
    advance(5000); // the first toast goes by

    services.peer.fail("POST", kReportPath, peers::HttpPeerFailure::Refused);
    // Tapped directly, since submit() would expect one more report in the peer's list; here the
    // toast is what is awaited.
    UIEvents::tapView(*report->submitButton());
    // The history is not reset in this test, so the size tells which answer has arrived: one, two,
    // then three.
    ASSERT_TRUE(pump([&] { return toasts().size() == 2; }));
    EXPECT_EQ(toasts().back(), "网络连接失败，请检查网络设置");
    advance(5000);

    services.peer.fail("POST", kReportPath, peers::HttpPeerFailure::None);
    services.peer.route("POST", kReportPath, [](const peers::HttpPeerRequest& r) {
        // Success is answered only for row 1's text. No row is tapped again, so the last toast
        // proves that the choice outlived both failures.
        return peers::jsonReply({{"code", platform::percentUnescape(r.param("content")) == "政治敏感" ? 1 : 0}, {"msg", ""}});
    });
    submit();
    ASSERT_TRUE(pump([&] { return toasts().size() == 3; }));
    EXPECT_EQ(toasts().back(), "举报成功");
}
