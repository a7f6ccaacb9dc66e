#include "platform/ui/UIImagePickerController.h"

#include "platform/ImageDecoder.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/media/I420Picture.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/VideoSource.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace ui {

namespace {

constexpr int kColumns = 4;
constexpr double kBarHeight = 64;
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
constexpr int kCameraFps = 15;

bool isPictureFile(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif";
}

platform::MediaDevices::Settings cameraSettings()
{
    return platform::MediaDevices::Settings::fromDefaults(platform::UserDefaults::standard());
}

// The centred square the editing step keeps.
platform::Image squareCrop(const platform::Image& image, Rect& crop)
{
    const int side = std::min(image.width(), image.height());
    const int left = (image.width() - side) / 2, top = (image.height() - side) / 2;
    crop = Rect(left, top, side, side);
    platform::Image out(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            out.setPixel(x, y, image.pixel(left + x, top + y));
    return out;
}

} // namespace

void UIImagePickerControllerDelegate::imagePickerControllerDidCancel(UIImagePickerController& picker)
{
    picker.dismissViewController(true);
}

UIImagePickerController::UIImagePickerController() = default;

UIImagePickerController::~UIImagePickerController()
{
    *m_alive = false;
    stopCamera();
}

std::filesystem::path UIImagePickerController::libraryFolder()
{
    const std::string named = platform::UserDefaults::standard().stringForKey("PhotoLibraryFolder");
    if (!named.empty())
        return named;
    const char* home = std::getenv("HOME");
    return home ? std::filesystem::path(home) / "Pictures" : std::filesystem::path();
}

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType source)
{
    if (source == UIImagePickerControllerSourceType::Camera) {
        const auto settings = cameraSettings();
        return settings.source == "synthetic" || platform::MediaDevices::cameraPresent(settings);
    }
    std::error_code ec;
    const auto folder = libraryFolder();
    return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

std::vector<std::string> UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceType source)
{
    if (!isSourceTypeAvailable(source))
        return {};
    return {kUTTypeImage};
}

bool UIImagePickerController::isCameraDeviceAvailable(UIImagePickerControllerCameraDevice)
{
    return isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera);
}

void UIImagePickerController::loadView()
{
    const Rect screen = mainScreenBounds();
    auto root = make<UIView>(screen);
    root->setBackgroundColor(blackColor());
    setView(root);

    auto cancelButton = make<UIButton>(Rect(8, 20, 80, 44));
    cancelButton->setTitle("Cancel", ControlStateNormal);
    cancelButton->setTitleColor(whiteColor(), ControlStateNormal);
    cancelButton->addTarget(this, [this](UIControl&) { cancel(); }, ControlEventTouchUpInside);
    root->addSubview(cancelButton);

    if (m_sourceType == UIImagePickerControllerSourceType::Camera) {
        // The shutter at the bottom centre.
        auto shutter = make<UIButton>(Rect(screen.width() / 2 - 35, screen.height() - 90, 70, 70));
        shutter->setTitle("Take", ControlStateNormal);
        shutter->setBackgroundColor(whiteColor());
        shutter->setCornerRadius(35);
        shutter->setTitleColor(blackColor(), ControlStateNormal);
        shutter->addTarget(this, [this](UIControl&) { takePicture(); }, ControlEventTouchUpInside);
        root->addSubview(shutter);
        return;
    }

    // The library: a grid of thumbnails in file-name order.
    m_pictures.clear();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(libraryFolder(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && isPictureFile(it->path()))
            m_pictures.push_back(it->path());
    std::sort(m_pictures.begin(), m_pictures.end());
    const double cell = screen.width() / kColumns;
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        auto thumbnail = make<UIButton>(Rect(double(i % kColumns) * cell, kBarHeight + double(i / kColumns) * cell,
                                             cell - 1, cell - 1));
        thumbnail->setTag(int64_t(i) + 1);
        thumbnail->setBackgroundImage(UIImage::imageWithContentsOfFile(m_pictures[i].string()), ControlStateNormal);
        thumbnail->addTarget(this, [this, i](UIControl&) { pickImageAtIndex(i); }, ControlEventTouchUpInside);
        root->addSubview(thumbnail);
    }
}

bool UIImagePickerController::pickImageAtIndex(size_t index)
{
    view();
    if (index >= m_pictures.size())
        return false;
    auto image = UIImage::imageWithContentsOfFile(m_pictures[index].string());
    if (!image)
        return false;
    deliver(image);
    return true;
}

bool UIImagePickerController::takePicture()
{
    if (m_camera || !isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera))
        return false;
    m_camera = platform::MediaDevices::makeCamera(cameraSettings(), kCameraWidth, kCameraHeight, kCameraFps);
    m_camera->setPosition(m_cameraDevice == UIImagePickerControllerCameraDevice::Front ? platform::CameraPosition::Front
                                                                                      : platform::CameraPosition::Back);
    auto taken = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<bool> alive = m_alive;
    const bool started = m_camera->start([this, taken, alive](platform::VideoFrame& frame) {
        // The first frame only; the source is stopped from the main thread.
        if (taken->exchange(true))
            return;
        auto picture = platform::I420Picture().convert(frame);
        platform::MainLoop::main().post([this, alive, picture = std::move(picture)]() mutable {
            if (!alive.lock())
                return;
            stopCamera();
            if (picture)
                deliver(UIImage::withBitmap(std::move(*picture), "camera"));
        });
    });
    if (!started) {
        VLOG_WARN("camera: %s", m_camera->lastError().c_str());
        m_camera.reset();
        return false;
    }
    return true;
}

void UIImagePickerController::cancel()
{
    stopCamera();
    if (m_delegate)
        m_delegate->imagePickerControllerDidCancel(*this);
    else
        dismissViewController(true);
}

void UIImagePickerController::viewDidDisappear(bool)
{
    stopCamera();
}

void UIImagePickerController::deliver(UIImagePtr original)
{
    UIImagePickerMediaInfo info;
    info.originalImage = original;
    if (m_allowsEditing)
        info.editedImage = UIImage::withBitmap(squareCrop(original->bitmap(), info.cropRect), original->name());
    if (m_delegate)
        m_delegate->imagePickerController(*this, info);
}

void UIImagePickerController::stopCamera()
{
    if (!m_camera)
        return;
    m_camera->stop();
    m_camera.reset();
}

} // namespace ui
