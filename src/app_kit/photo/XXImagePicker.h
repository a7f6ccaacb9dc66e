// Opens the kit's image picker for a screen, on the camera or on the photo
// library, with the crop step: it checks that the source is there and offers
// still images, makes the screen the picker's delegate and has it present
// the picker. The picture reaches the screen, never this object, which is
// made for one request and let go. Main thread only.
#pragma once

#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>
#include <vector>

class XXImagePicker {
public:
    virtual ~XXImagePicker() = default;

    // The presenting screen, also the picker's delegate when it is one.
    const std::shared_ptr<ui::UIViewController>& parentCtrl() const { return m_parentCtrl; }
    void setParentCtrl(std::shared_ptr<ui::UIViewController> controller) { m_parentCtrl = std::move(controller); }

    bool isCameraAvailable() const;
    bool isFrontCameraAvailable() const;
    bool isRearCameraAvailable() const;
    // Whether the source offers the media type; an empty type is refused
    // without asking.
    bool cameraSupportsMedia(const std::string& mediaType, ui::UIImagePickerControllerSourceType source) const;
    bool doesCameraSupportTakingPhotos() const;
    bool isPhotoLibraryAvailable() const;
    bool canUserPickPhotosFromPhotoLibrary() const;

    // Present the picker on the source, or log "Camera is not available."
    // and open nothing.
    void zovuCamera();
    void zovuPhotoLibrary();

protected:
    // What the system offers for a source.
    virtual std::vector<std::string> availableMediaTypes(ui::UIImagePickerControllerSourceType source) const;

private:
    void present(const std::shared_ptr<ui::UIImagePickerController>& picker);

    std::shared_ptr<ui::UIViewController> m_parentCtrl;
};
