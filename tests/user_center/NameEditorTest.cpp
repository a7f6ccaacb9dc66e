// The nickname and signature editor as the logged-in user meets it against
// the demo world: the nickname's checks on saving, the return key and the
// cancel that save nothing, a save that pops and one that stays; the
// signature's limit while typing and pasting, its counter, no line breaks,
// and an empty signature saved empty with the placeholder only as a hint.
#include "UserCenterFixture.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "user_center/settings/XXEditUserNameViewController.h"

using namespace user_center_test;

namespace {

class NameEditor : public UserCenterTest {
protected:
    void SetUp() override
    {
        UserCenterTest::SetUp();
        services.peer.clearRequests();
    }
    std::shared_ptr<XXEditUserNameViewController> open(const std::string& text, int type)
    {
        auto editor = ui::make<XXEditUserNameViewController>(text);
        editor->setIType(type);
        push(editor);
        return editor;
    }
    void tapNav(XXEditUserNameViewController& editor, bool save)
    {
        const auto& item = save ? editor.navigationItem().rightBarButtonItem : editor.navigationItem().leftBarButtonItem;
        ASSERT_TRUE(item && item->customView());
        ui::UIEvents::tapView(*item->customView());
        settle();
    }
    std::string lastToast() const
    {
        const auto& history = ui::ToastCenter::defaultCenter().history();
        return history.empty() ? std::string() : history.back();
    }
    size_t sent() const { return services.peer.count(kEditInfo); }
    // Until the peer holds the save, bounded: a held request tells the main
    // loop nothing, so the loop runs in short turns.
    bool saveReceived() const
    {
        for (int i = 0; i < 400 && sent() == 0; ++i)
            loop().runUntil([] { return false; }, std::chrono::milliseconds(50));
        return sent() == 1;
    }
    static std::shared_ptr<VMCurrentUserItem> me() { return VMWebClientManager::defaultWebClient().currentUserItem(); }
};

} // namespace

TEST_F(NameEditor, TheNickNameIsCheckedOnSavingAndAFailureKeepsTheEditor)
{
    auto editor = open("一二三四五六七八九十壹贰", XXEditUserNameViewController::kNickName);
    EXPECT_EQ(editor->navigationItem().title, "昵称");
    ASSERT_NE(editor->textField(), nullptr);
    EXPECT_EQ(editor->textView(), nullptr);
    // A name longer than 10 (set before the limit) opens whole: the user
    // sees what must go, and the service never gets a name he did not edit.
    EXPECT_EQ(editor->textField()->text(), "一二三四五六七八九十壹贰");
    EXPECT_TRUE(editor->textField()->isFirstResponder());
    ui::renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/nickname_editor.png");
    tapNav(*editor, true);
    loop().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(lastToast(), "昵称长度为10字符") << "saved unedited, the long name is refused";
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(nav->topViewController(), editor.get());

    struct Row {
        std::string typed;
        const char* toast;
    };
    const Row rows[] = {
        {"壹", "昵称长度为10字符"},  // typed past the limit: refused on saving
        {"", "昵称不能为空！"},
        {"我 爱 赌 博", "用户昵称中存在非法字符，请重新输入！"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        ui::ToastCenter::defaultCenter().reset();
        if (row.typed != "壹")
            editor->textField()->setText("");
        editor->textField()->becomeFirstResponder();
        ui::UIEvents::typeText(row.typed);
        tapNav(*editor, true);
        loop().runUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(lastToast(), row.toast);
        EXPECT_EQ(sent(), 0u);
        EXPECT_EQ(nav->topViewController(), editor.get());
    }

    services.peer.route("POST", kEditInfo, peers::jsonReply({{"code", 0}, {"msg", "昵称已被占用"}}));
    ui::ToastCenter::defaultCenter().reset();
    editor->textField()->setText("Nova");
    tapNav(*editor, true);
    ASSERT_TRUE(pump([&] { return sent() == 1 && lastToast() == "昵称已被占用"; }));
    EXPECT_EQ(nav->topViewController(), editor.get());
    EXPECT_EQ(editor->textField()->text(), "Nova") << "the input keeps its text";
}

TEST_F(NameEditor, ASavedNickNameGoesToTheServiceAndTheEditorPops)
{
    me()->setUserIntro("");
    auto editor = open(me()->name(), XXEditUserNameViewController::kNickName);
    editor->textField()->setText("");
    editor->textField()->becomeFirstResponder();
    ui::UIEvents::typeText("Nova");
    tapNav(*editor, true);
    ASSERT_TRUE(pump([&] { return nav->topViewController() == home.get(); }));
    const auto requests = services.peer.requests();
    ASSERT_EQ(sent(), 1u);
    for (const auto& r : requests)
        if (r.path == kEditInfo) {
            EXPECT_EQ(r.param("nick_nm"), "Nova");
            EXPECT_EQ(r.param("user_intro"), "") << "no placeholder is saved as the signature";
            EXPECT_EQ(r.param("user_id"), std::to_string(peers::ServiceWorld::kAccountId));
        }
    EXPECT_EQ(me()->name(), "Nova") << "the logged-in user is the service's answer";
}

// The user cancels while the save is on its way: the editor goes at once,
// and the service's refusal, landing after, toasts nothing over the screen
// below.
TEST_F(NameEditor, ARefusalThatLandsAfterTheCancelReachesNothing)
{
    services.peer.route("POST", kEditInfo, peers::jsonReply({{"code", 0}, {"msg", "昵称已被占用"}}));
    services.peer.hold("POST", kEditInfo);
    auto editor = open("Old", XXEditUserNameViewController::kNickName);
    editor->textField()->setText("Nova");
    tapNav(*editor, true);
    ASSERT_TRUE(saveReceived());
    ui::ToastCenter::defaultCenter().reset();
    tapNav(*editor, false);
    ASSERT_EQ(nav->topViewController(), home.get());
    std::weak_ptr<XXEditUserNameViewController> gone = editor;
    editor.reset();
    EXPECT_TRUE(gone.expired()) << "its answer keeps the editor";
    services.peer.release("POST", kEditInfo);
    drain();
    EXPECT_EQ(lastToast(), "") << "the refusal toasts over the screen below";
}

TEST_F(NameEditor, TheReturnKeyAndTheCancelPopWithoutSaving)
{
    auto editor = open("Old", XXEditUserNameViewController::kNickName);
    ui::UIEvents::typeText("er");
    ui::UIEvents::pressReturn();
    settle();
    EXPECT_EQ(nav->topViewController(), home.get());
    editor = open("Old", XXEditUserNameViewController::kNickName);
    ui::UIEvents::typeText("er");
    tapNav(*editor, false);
    EXPECT_EQ(nav->topViewController(), home.get());
    loop().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(sent(), 0u);
}

TEST_F(NameEditor, TheSignatureHoldsTwentyFiveUnitsAndNoLineBreak)
{
    auto editor = open("", XXEditUserNameViewController::kSignature);
    EXPECT_EQ(editor->navigationItem().title, "个人签名");
    ASSERT_NE(editor->textView(), nullptr);
    EXPECT_EQ(editor->textField(), nullptr);
    EXPECT_EQ(editor->textView()->text(), "") << "an empty signature opens empty";
    EXPECT_EQ(editor->countLab()->text(), "25");
    EXPECT_TRUE(editor->textView()->isFirstResponder());
    ui::renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/signature_editor.png");

    ui::UIEvents::typeText("ab");
    EXPECT_EQ(editor->countLab()->text(), "23");
    ui::UIEvents::pressReturn();
    EXPECT_EQ(editor->textView()->text(), "ab") << "the return key adds no line";

    // A paste of 30 keeps the first 25; nothing more goes in at the end.
    editor->textView()->setText("");
    ui::UIEvents::typeText(std::string(30, 'x'));
    EXPECT_EQ(editor->textView()->text(), std::string(25, 'x'));
    EXPECT_EQ(editor->countLab()->text(), "0");
    ui::UIEvents::typeText("y");
    EXPECT_EQ(editor->textView()->text(), std::string(25, 'x'));

    // A character outside the basic plane counts two.
    editor->textView()->setText("");
    ui::UIEvents::typeText("\xF0\x9F\x98\x80");
    EXPECT_EQ(editor->countLab()->text(), "23");
}

TEST_F(NameEditor, AnEmptySignatureIsSavedEmpty)
{
    me()->setUserIntro("旧的签名");
    auto editor = open(me()->storedUserIntro(), XXEditUserNameViewController::kSignature);
    EXPECT_EQ(editor->textView()->text(), "旧的签名");
    EXPECT_EQ(editor->countLab()->text(), "21");
    editor->textView()->setText("");
    tapNav(*editor, true);
    ASSERT_TRUE(pump([&] { return nav->topViewController() == home.get(); }));
    for (const auto& r : services.peer.requests())
        if (r.path == kEditInfo) {
            EXPECT_EQ(r.param("user_intro"), "");
        }
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(me()->storedUserIntro(), "");

    // An illegal word in the signature is refused before anything is sent.
    ui::ToastCenter::defaultCenter().reset();
    editor = open("", XXEditUserNameViewController::kSignature);
    ui::UIEvents::typeText("一起去赌博");
    tapNav(*editor, true);
    EXPECT_EQ(lastToast(), "用户签名中存在非法字符，请重新输入！");
    EXPECT_EQ(sent(), 1u);
}
