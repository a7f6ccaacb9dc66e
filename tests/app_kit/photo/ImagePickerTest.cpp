/*
 * Checks that the image picker opens the right system picker on a screen, or refuses and says why
 * in the log. The fixture points the shared user defaults at a temporary library folder and at no
 * camera, so a test that needs one calls withCamera(true) before it asks. The first two tests talk
 * to the picker directly; the last goes the user's way, from the avatar sheet through a tap on its
 * camera button to the controller presented on the screen.
 */
#include "../widgets/WidgetFixture.h"
#include "support/LogCapture.h"

#include "app_kit/BSViewController.h"
#include "app_kit/alerts/XXAlertCenter.h"
#include "app_kit/photo/XXImagePicker.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIEvents.h"

#include <unistd.h>

namespace {

using widget_test::WidgetTest;
using Source = ui::UIImagePickerControllerSourceType;

class ImagePickerTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The process id keeps the folders of test processes that run side by side apart.
        folder = std::filesystem::temp_directory_path() / ("velmora-appkit-library-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        defaults().set("PhotoLibraryFolder", folder.string());
        withCamera(false);
    }
    void TearDown() override
    {
        // These defaults are shared by the whole process, so a value left behind would reach the
        // next test.
        for (const char* key : {"PhotoLibraryFolder", "MediaCaptureSource", "MediaCameraDevice"})
            defaults().removeObjectForKey(key);
        std::filesystem::remove_all(folder);
        WidgetTest::TearDown();
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    // The synthetic camera, or a device that is not there.
    static void withCamera(bool on)
    {
        defaults().set("MediaCaptureSource", on ? "synthetic" : "auto");
        defaults().set("MediaCameraDevice", "/nonexistent/video9");
    }
    ui::UIImagePickerController* presentedPicker()
    {
        // Null both when nothing is presented and when something other than an image picker is, so
        // one check covers both.
        return dynamic_cast<ui::UIImagePickerController*>(screen->presentedViewController());
    }

    std::filesystem::path folder;
};

TEST_F(ImagePickerTest, WithoutACameraOnlyTheLibraryOpens)
{
    test_support::LogCapture log;
    XXImagePicker picker;
    picker.setParentCtrl(screen);
    EXPECT_FALSE(picker.isCameraAvailable());
    picker.zovuCamera();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(log.contains("Camera is not available."));

    picker.zovuPhotoLibrary();
    auto* shown = presentedPicker();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->sourceType(), Source::PhotoLibrary);
    EXPECT_TRUE(shown->allowsEditing());
}

// Counts the lookups and passes each on to the real picker, so the answers stay the real ones.
class CountingPicker : public XXImagePicker {
public:
    mutable int asked = 0;

protected:
    std::vector<std::string> availableMediaTypes(Source source) const override
    {
        ++asked;
        return XXImagePicker::availableMediaTypes(source);
    }
};

TEST_F(ImagePickerTest, AnEmptyMediaTypeIsRefusedWithoutAsking)
{
    // With a camera present, the refusal of "" below cannot be put down to a missing device.
    withCamera(true);
    test_support::LogCapture log;
    CountingPicker picker;
    EXPECT_FALSE(picker.cameraSupportsMedia("", Source::Camera));
    EXPECT_EQ(picker.asked, 0);
    EXPECT_TRUE(log.contains("Media type is empty."));
    EXPECT_TRUE(picker.cameraSupportsMedia(ui::kUTTypeImage, Source::Camera));
    EXPECT_FALSE(picker.cameraSupportsMedia("public.movie", Source::Camera));
    // The empty name added nothing and the two others one lookup each, the refused movie type
    // included: 0 + 1 + 1.
    EXPECT_EQ(picker.asked, 2);
}

// A profile screen as the user center builds it: the avatar sheet's camera
// button removes the sheet, then opens the picker with itself as delegate.
class AvatarScreen : public BSViewController, public ui::UIImagePickerControllerDelegate {
public:
    void chooseAvatar()
    {
        XXAlertCenter::zovuPhotoViewWithTarget([this](ui::UIButton& b) { takePhoto(b); }, {},
                                               [](ui::UIButton& b) { b.superview()->superview()->removeFromSuperview(); });
    }
    void takePhoto(ui::UIButton& button)
    {
        // The button sits in a panel and the panel in the sheet, so two steps up is the whole
        // sheet.
        button.superview()->superview()->removeFromSuperview();
        XXImagePicker picker;
        // shared_from_this needs a shared_ptr that already owns the screen, so the screen cannot
        // live on the stack.
        picker.setParentCtrl(shared_from_this());
        picker.zovuCamera();
    }
};

TEST_F(ImagePickerTest, TheAvatarSheetsCameraButtonOpensTheCameraPickerOnTheScreen)
{
    withCamera(true);
    auto avatar = ui::make<AvatarScreen>();
    window().setRootViewController(avatar);
    const size_t before = window().subviews().size();
    avatar->chooseAvatar();
    advance(500);
    ASSERT_EQ(window().subviews().size(), before + 1);
    // The copied pointer keeps the sheet alive after the tap removes it, so its superview can
    // still be read.
    auto sheet = window().subviews().back();
    ui::UIView* camera = nullptr;
    for (auto& v : sheet->subviews().front()->subviews())
        if (auto* b = dynamic_cast<ui::UIButton*>(v.get()); b && b->currentTitle() == "拍照")
            camera = b;
    ASSERT_TRUE(camera);
    ui::UIEvents::tapView(*camera);

    EXPECT_FALSE(sheet->superview());
    auto* picker = dynamic_cast<ui::UIImagePickerController*>(avatar->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->delegate(), static_cast<ui::UIImagePickerControllerDelegate*>(avatar.get()));
    EXPECT_EQ(picker->sourceType(), Source::Camera);
    EXPECT_EQ(picker->cameraDevice(), ui::UIImagePickerControllerCameraDevice::Rear);
    EXPECT_EQ(picker->cameraCaptureMode(), ui::UIImagePickerControllerCameraCaptureMode::Photo);
    EXPECT_TRUE(picker->showsCameraControls());
    EXPECT_TRUE(picker->allowsEditing());
    EXPECT_EQ(picker->mediaTypes(), std::vector<std::string>{ui::kUTTypeImage});
    avatar->dismissViewController(false);
    advance(500);
}

} // namespace
