/*
 * Checks what the device offers and opens the image picker on the camera or the library. Both
 * openers take the same path: ask whether the source type exists, ask whether it lists still
 * images, set up a new picker and hand it to present. The media questions all run through the
 * virtual availableMediaTypes, so an override there changes what both openers accept.
 */
#include "app_kit/photo/XXImagePicker.h"

#include "platform/Log.h"

#include <algorithm>

using Source = ui::UIImagePickerControllerSourceType;

bool XXImagePicker::isCameraAvailable() const
{
    return ui::UIImagePickerController::isSourceTypeAvailable(Source::Camera);
}

bool XXImagePicker::isFrontCameraAvailable() const
{
    return ui::UIImagePickerController::isCameraDeviceAvailable(ui::UIImagePickerControllerCameraDevice::Front);
}

bool XXImagePicker::isRearCameraAvailable() const
{
    return ui::UIImagePickerController::isCameraDeviceAvailable(ui::UIImagePickerControllerCameraDevice::Rear);
}

std::vector<std::string> XXImagePicker::availableMediaTypes(Source source) const
{
    return ui::UIImagePickerController::availableMediaTypesForSourceType(source);
}

// Despite its name it answers for whichever source is passed, and the library check uses it too.
// The type must match a listed one exactly.
bool XXImagePicker::cameraSupportsMedia(const std::string& mediaType, Source source) const
{
    if (mediaType.empty()) {
        VLOG_INFO("Media type is empty.");
        return false;
    }
    const auto types = availableMediaTypes(source);
    return std::find(types.begin(), types.end(), mediaType) != types.end();
}

bool XXImagePicker::doesCameraSupportTakingPhotos() const
{
    return cameraSupportsMedia(ui::kUTTypeImage, Source::Camera);
}

bool XXImagePicker::isPhotoLibraryAvailable() const
{
    return ui::UIImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary);
}

bool XXImagePicker::canUserPickPhotosFromPhotoLibrary() const
{
    return cameraSupportsMedia(ui::kUTTypeImage, Source::PhotoLibrary);
}

void XXImagePicker::present(const std::shared_ptr<ui::UIImagePickerController>& picker)
{
    // The cast gives null when the screen does not implement the delegate interface, or when no
    // screen is set; the picker is then presented without a delegate, or not at all. The delegate
    // is set before the picker goes on screen.
    picker->setDelegate(dynamic_cast<ui::UIImagePickerControllerDelegate*>(m_parentCtrl.get()));
    if (m_parentCtrl)
        m_parentCtrl->presentViewController(picker, true);
}

void XXImagePicker::zovuCamera()
{
    // The source is asked for first, and the media types are queried just when it exists.
    if (!isCameraAvailable() || !doesCameraSupportTakingPhotos()) {
        VLOG_INFO("Camera is not available.");
        return;
    }
    auto picker = std::make_shared<ui::UIImagePickerController>();
    // The source type goes first because the settings for device, controls and capture mode
    // concern a camera source.
    picker->setSourceType(Source::Camera);
    picker->setAllowsEditing(true);
    picker->setCameraDevice(ui::UIImagePickerControllerCameraDevice::Rear);
    picker->setShowsCameraControls(true);
    picker->setCameraCaptureMode(ui::UIImagePickerControllerCameraCaptureMode::Photo);
    picker->setMediaTypes({ui::kUTTypeImage});
    present(picker);
}

void XXImagePicker::zovuPhotoLibrary()
{
    if (!isPhotoLibraryAvailable() || !canUserPickPhotosFromPhotoLibrary()) {
        VLOG_INFO("Camera is not available.");
        return;
    }
    auto picker = std::make_shared<ui::UIImagePickerController>();
    picker->setSourceType(Source::PhotoLibrary);
    picker->setAllowsEditing(true);
    present(picker);
}
