// The password's eye as the window shows it: the frame presented after each
// tap, drawn only where something changed as the desktop window draws, holds
// the password in the clear, then the dots again. A change of the field that
// marked no damage left the dots on screen while the tree held the text.
#include "LoginFixture.h"

#include "support/PresentedFrames.h"
#include "user_center/login/XXPhoneLoginCtrl.h"

#include <cstdint>
#include <vector>

using namespace user_center_test;

namespace {

class PasswordEye : public LoginTest {
protected:
    // The pixels of the field's text in the frame presented now (the eye
    // beside it changes its picture either way).
    std::vector<uint32_t> presentedField(const ui::UITextField& field)
    {
        const ui::DesktopCanvas* canvas = frames.present();
        EXPECT_NE(canvas, nullptr);
        if (!canvas)
            return {};
        const ui::Rect r = field.convertRectTo(field.textRectForBounds(field.bounds()), nullptr);
        std::vector<uint32_t> out;
        const double s = canvas->scale();
        for (int y = int(r.y() * s); y < int(r.maxY() * s) && y < canvas->pixelHeight(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(canvas->pixels() + size_t(y) * canvas->stride());
            for (int x = int(r.x() * s); x < int(r.maxX() * s) && x < canvas->pixelWidth(); ++x)
                out.push_back(row[x]);
        }
        return out;
    }

    test_support::PresentedFrames frames;
};

TEST_F(PasswordEye, TheFrameShownHoldsThePasswordAfterATapAndTheDotsAfterTheNext)
{
    tap(find("UIButton", "手机号登录/注册"));
    auto* phone = dynamic_cast<XXPhoneLoginCtrl*>(top());
    ASSERT_NE(phone, nullptr);
    auto& password = phone->passTextField();
    type(password, "abcdefgh");
    password.resignFirstResponder();
    settle();
    const auto dots = presentedField(password);
    ASSERT_FALSE(dots.empty());

    tap(find("UIButton", "image=closeEyesIcon"));
    ASSERT_FALSE(password.isSecureTextEntry());
    const auto clear = presentedField(password);
    EXPECT_NE(clear, dots) << "the window still shows the dots";
    EXPECT_TRUE(frames.check("the eye opened", VELMORA_TEST_BINARY_DIR "/stale-frames"));

    tap(find("UIButton", "image=openEyesIcon"));
    ASSERT_TRUE(password.isSecureTextEntry());
    EXPECT_EQ(presentedField(password), dots) << "the window still shows the password";
    EXPECT_TRUE(frames.check("the eye closed", VELMORA_TEST_BINARY_DIR "/stale-frames"));
}

} // namespace
