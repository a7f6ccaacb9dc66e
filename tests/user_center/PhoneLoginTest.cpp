// The phone login as a user meets it: from the chooser's phone button to the
// tab bar against the demo world, where the typed password may and may not
// end up, the checks of the input before anything is sent, and the phone
// field's cut at 11 digits.
#include "LoginFixture.h"

#include "platform/DiskWriter.h"
#include "platform/AppHome.h"
#include "platform/CredentialStore.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Percent.h"
#include "support/LogCapture.h"
#include "user_center/login/XXPersonInfoCtrl.h"
#include "user_center/login/XXPhoneLoginCtrl.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace user_center_test;

namespace {

constexpr const char* kPassword = "Velm0ra-pass#42";

class PhoneLogin : public LoginTest {
protected:
    XXPhoneLoginCtrl& openPhoneLogin()
    {
        tap(find("UIButton", "手机号登录/注册"));
        auto* phone = dynamic_cast<XXPhoneLoginCtrl*>(top());
        EXPECT_NE(phone, nullptr);
        return *phone;
    }
    void submit() { tap(find("UIButton", "title=\"登录\"")); }
    // Files under the app home whose bytes hold the text.
    static std::vector<std::filesystem::path> filesHolding(const std::string& text)
    {
        std::vector<std::filesystem::path> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(platform::AppHome::home()))
            if (entry.is_regular_file())
                if (auto bytes = platform::files::read(entry.path());
                    bytes && std::string(bytes->begin(), bytes->end()).find(text) != std::string::npos)
                    out.push_back(entry.path());
        return out;
    }
};

// The password as the service's key seals it, worked out by OpenSSL alone:
// the text followed by zeros, one raw RSA block under the bundle's public key
// (no padding, so the same text always seals alike).
std::vector<unsigned char> sealedByOpenSsl(const std::string& password)
{
    const auto keyFile = platform::Bundle::main().pathForResource("pubkeynew", "cer");
    EXPECT_TRUE(keyFile);
    if (!keyFile)
        return {};
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(keyFile->c_str(), "r"), std::fclose);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PUBKEY(in.get(), nullptr, nullptr, nullptr),
                                                           EVP_PKEY_free);
    EXPECT_TRUE(key);
    std::vector<unsigned char> block(static_cast<size_t>(EVP_PKEY_get_size(key.get())), 0);
    std::copy(password.begin(), password.end(), block.begin());
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                   EVP_PKEY_CTX_free);
    EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
    std::vector<unsigned char> out(block.size());
    size_t length = out.size();
    EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &length, block.data(), block.size()), 1);
    out.resize(length);
    return out;
}

// The bytes of a Base64 text that may be split into lines.
std::vector<unsigned char> base64Bytes(std::string text)
{
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == ' '; });
    std::vector<unsigned char> out(text.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return {};
    size_t length = static_cast<size_t>(n);
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it)
        --length;
    out.resize(length);
    return out;
}

} // namespace

TEST_F(PhoneLogin, ALoginSendsTheSealedPasswordSavesTheSessionAndLandsOnTheTabBar)
{
    test_support::LogCapture log;
    auto& phone = openPhoneLogin();
    settle();
    EXPECT_TRUE(phone.userTextField().isFirstResponder()) << "the phone field takes the keyboard on appearing";
    type(phone.userTextField(), peers::ServiceWorld::kAccountPhone);
    EXPECT_TRUE(phone.passTextField().isFirstResponder()) << "the eleventh digit moves on to the password";
    ui::UIEvents::typeText(kPassword);
    ui::renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/phone_login.png");
    press(find("UIButton", "title=\"登录\""));
    EXPECT_TRUE(ui::ProgressHUD::shared().isVisible());
    settle();
    ASSERT_TRUE(pump([&] { return atHome(); }));
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
    EXPECT_EQ(window().rootViewController(), shell->tabs);

    const auto sent = sentTo("/userinfo/loginphone/login.html");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("mobile"), peers::ServiceWorld::kAccountPhone);
    EXPECT_EQ(sent[0].param("phoneway"), "ios");
    EXPECT_EQ(sent[0].param("p_id"), "160");
    EXPECT_FALSE(sent[0].param("pwd").empty());
    EXPECT_EQ(sent[0].body.find(kPassword), std::string::npos) << "the password goes sealed";
    std::string pwd = sent[0].param("pwd");
    if (pwd.find('%') != std::string::npos)
        pwd = platform::percentUnescape(pwd);
    EXPECT_EQ(base64Bytes(pwd), sealedByOpenSsl(kPassword)) << "the RSA block of the typed password: " << pwd;

    ASSERT_TRUE(platform::DiskWriter::shared().flush()) << "what the disk holds";
    struct stat st {};
    ASSERT_EQ(::stat(NSObjectXX::loginInfoPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("logintype"), "PHONE");
    ASSERT_TRUE(me());
    EXPECT_EQ(me()->ID, peers::ServiceWorld::kAccountId);

    // The typed password lives only in the owner-only credential store.
    platform::UserDefaults::standard().synchronize();
    ASSERT_TRUE(platform::UserDefaults::standard().flush());
    const auto store = platform::CredentialStore::standard().file();
    for (const auto& path : filesHolding(kPassword))
        EXPECT_EQ(path, store) << path << " holds the password";
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(log.contains(kPassword));
    for (const auto& toast : ui::ToastCenter::defaultCenter().history())
        EXPECT_EQ(toast.find(kPassword), std::string::npos);
}

TEST_F(PhoneLogin, AUserWithoutANickNameCompletesHisProfileFirst)
{
    auto& phone = openPhoneLogin();
    phone.userTextField().setText(peers::ServiceWorld::kNewAccountPhone);
    phone.passTextField().setText(kPassword);
    submit();
    ASSERT_TRUE(pump([&] { return dynamic_cast<XXPersonInfoCtrl*>(top()) != nullptr; }));
    settle();
    EXPECT_FALSE(atHome());
    EXPECT_EQ(me()->ID, peers::ServiceWorld::kNewAccountId);
}

TEST_F(PhoneLogin, TheInputIsCheckedBeforeAnythingIsSent)
{
    // Every login the service gets here is refused with a code of its own.
    services.peer.route("POST", "/userinfo/loginphone/login.html", peers::jsonReply({{"code", 7}, {"msg", "密码错误"}}));
    auto& phone = openPhoneLogin();
    struct Row {
        const char* phone;
        std::string password;
        const char* toast;  // nullptr: nothing at all
        bool sent;
    };
    const Row rows[] = {
        {"", "", nullptr, false},                                       // nothing typed: nothing happens
        {"", "12345678", "请输入手机号码", false},
        {"23800000000", "12345678", "请输入正确的手机号", false},       // 11 digits, but not from 1
        {"1380000000", "12345678", "请输入正确的手机号", false},        // 10 digits from 1
        {"13800000000", "", "请输入密码", false},
        {"13800000000", "1234567", "请输入8-16位密码", false},          // one short
        {"13800000000", "12345678", "手机号或密码不正确", true},        // shortest sent; the refusal's own text is not shown
        {"13800000000", std::string(16, 'a'), "手机号或密码不正确", true},  // longest sent
        {"13800000000", std::string(17, 'a'), "请输入8-16位密码", false},   // one too long
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.phone) + " / " + row.password);
        ui::ToastCenter::defaultCenter().reset();
        services.peer.clearRequests();
        phone.userTextField().setText(row.phone);
        phone.passTextField().setText(row.password);
        submit();
        if (row.sent)
            ASSERT_TRUE(pump([&] { return toastCount() > 0; }));
        else
            drain();
        EXPECT_EQ(sentTo("/userinfo/loginphone/login.html").size(), row.sent ? 1u : 0u);
        EXPECT_EQ(lastToast(), row.toast ? row.toast : "");
        EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
        EXPECT_EQ(phone.userTextField().text(), row.phone) << "the fields keep their texts";
    }
    EXPECT_FALSE(atHome());

    // A request that fails shows the network text itself.
    services.peer.fail("POST", "/userinfo/loginphone/login.html", peers::HttpPeerFailure::ServerError);
    ui::ToastCenter::defaultCenter().reset();
    phone.passTextField().setText("12345678");
    submit();
    ASSERT_TRUE(pump([&] { return toastCount() > 0; }));
    EXPECT_EQ(lastToast(), "网络连接失败，请检查网络设置");
}

TEST_F(PhoneLogin, ThirteenPastedDigitsKeepElevenAndMoveToThePassword)
{
    auto& phone = openPhoneLogin();
    type(phone.userTextField(), "1380000000012");
    EXPECT_EQ(phone.userTextField().text(), "13800000000");
    EXPECT_TRUE(phone.passTextField().isFirstResponder());

    // The eye shows the password and hides it again.
    EXPECT_TRUE(phone.passTextField().isSecureTextEntry());
    tap(find("UIButton", "image=closeEyesIcon"));
    EXPECT_FALSE(phone.passTextField().isSecureTextEntry());
    tap(find("UIButton", "image=openEyesIcon"));
    EXPECT_TRUE(phone.passTextField().isSecureTextEntry());
}
