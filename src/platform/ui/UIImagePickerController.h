// The image picker: a full-screen screen that lets the user pick a picture
// from the photo library or take one with the camera, optionally cropped to
// a square (the editing step), and hands it to its delegate. The library is
// a folder of picture files named by the setting "PhotoLibraryFolder"
// (default ~/Pictures); the camera is the capture device of the media
// settings, or the synthetic pattern when those choose it. The user picks by
// tapping a thumbnail, the shutter or Cancel; a test or the sandbox may do
// the same through the event driver or pickImageAtIndex, takePicture and
// cancel. Main thread only; the camera's frame arrives from its thread.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIViewController.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class VideoSource;
}

namespace ui {

class PhotoThumbnails;
class UIScrollView;
class UIImagePickerController;

enum class UIImagePickerControllerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };
enum class UIImagePickerControllerCameraDevice { Rear, Front };
enum class UIImagePickerControllerCameraCaptureMode { Photo, Video };

// The still-image media type.
inline constexpr const char* kUTTypeImage = "public.image";

// What the delegate gets for a picked picture.
struct UIImagePickerMediaInfo {
    std::string mediaType = kUTTypeImage;
    UIImagePtr originalImage;
    // The square crop when editing is allowed, else nothing.
    UIImagePtr editedImage;
    Rect cropRect;
};

// Unretained delegate; every method is optional.
class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    // The delegate dismisses the picker.
    virtual void imagePickerController(UIImagePickerController&, const UIImagePickerMediaInfo&) {}
    // By default the picker dismisses itself.
    virtual void imagePickerControllerDidCancel(UIImagePickerController& picker);
};

class UIImagePickerController : public UIViewController {
public:
    UIImagePickerController();
    ~UIImagePickerController() override;
    std::string className() const override { return "UIImagePickerController"; }

    // The library: its folder exists. The camera: a capture device is
    // present (or the synthetic one is chosen). The saved-photos album is
    // the library.
    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType source);
    // Still images from every available source; nothing from the others.
    static std::vector<std::string> availableMediaTypesForSourceType(UIImagePickerControllerSourceType source);
    // One capture device stands for both positions.
    static bool isCameraDeviceAvailable(UIImagePickerControllerCameraDevice device);
    // The library's folder as the settings name it.
    static std::filesystem::path libraryFolder();

    UIImagePickerControllerSourceType sourceType() const { return m_sourceType; }
    void setSourceType(UIImagePickerControllerSourceType source) { m_sourceType = source; }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool on) { m_allowsEditing = on; }
    UIImagePickerControllerCameraDevice cameraDevice() const { return m_cameraDevice; }
    void setCameraDevice(UIImagePickerControllerCameraDevice device) { m_cameraDevice = device; }
    bool showsCameraControls() const { return m_showsCameraControls; }
    void setShowsCameraControls(bool on) { m_showsCameraControls = on; }
    UIImagePickerControllerCameraCaptureMode cameraCaptureMode() const { return m_captureMode; }
    void setCameraCaptureMode(UIImagePickerControllerCameraCaptureMode mode) { m_captureMode = mode; }
    const std::vector<std::string>& mediaTypes() const { return m_mediaTypes; }
    void setMediaTypes(std::vector<std::string> types) { m_mediaTypes = std::move(types); }
    void setDelegate(UIImagePickerControllerDelegate* delegate) { m_delegate = delegate; }
    UIImagePickerControllerDelegate* delegate() const { return m_delegate; }

    // The library's pictures, in file-name order (read when the view loads).
    const std::vector<std::filesystem::path>& libraryPictures() const { return m_pictures; }
    // What the user's taps do.
    bool pickImageAtIndex(size_t index);
    // Asks the camera for a frame; the delegate gets it once it arrives.
    // False when the camera cannot start.
    bool takePicture();
    void cancel();

    void loadView() override;
    void viewDidDisappear(bool animated) override;

private:
    void deliver(UIImagePtr original);
    void stopCamera();

    UIImagePickerControllerSourceType m_sourceType = UIImagePickerControllerSourceType::PhotoLibrary;
    bool m_allowsEditing = false;
    UIImagePickerControllerCameraDevice m_cameraDevice = UIImagePickerControllerCameraDevice::Rear;
    bool m_showsCameraControls = true;
    UIImagePickerControllerCameraCaptureMode m_captureMode = UIImagePickerControllerCameraCaptureMode::Photo;
    std::vector<std::string> m_mediaTypes{kUTTypeImage};
    UIImagePickerControllerDelegate* m_delegate = nullptr;
    std::vector<std::filesystem::path> m_pictures;
    std::unique_ptr<platform::VideoSource> m_camera;
    // The library's grid: thumbnails asked for as their rows come into view.
    class GridScroll;
    void askVisibleThumbnails();
    std::shared_ptr<UIScrollView> m_grid;
    std::vector<std::shared_ptr<UIButton>> m_cells;
    std::vector<bool> m_asked;
    std::unique_ptr<GridScroll> m_gridScroll;
    std::unique_ptr<PhotoThumbnails> m_thumbnails;
    // Last: a picture the camera posted after the picker went is dropped.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};

} // namespace ui
