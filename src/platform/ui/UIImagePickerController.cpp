/*
 * Shows either a camera screen with a shutter or a scrolling grid of the picture folder, and hands
 * the chosen picture to the delegate. Both routes meet in deliver(), which adds the square crop
 * when editing is allowed. In the grid, m_pictures, m_cells and m_asked share one index, and
 * scrolling asks for thumbnails near the visible rows. The camera's frame arrives on another
 * thread and is posted to the main loop through m_scope, which ties it to the picker's life.
 */
#include "platform/ui/UIImagePickerController.h"

#include "platform/ImageDecoder.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/media/I420Picture.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/VideoSource.h"
#include "platform/ui/PhotoThumbnails.h"
#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>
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
    // Lowercasing accepts names such as "A.JPG". The unsigned char parameter matters because
    // tolower is undefined for negative values.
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
    // A 640 by 480 picture gives side 480, left 80 and top 0. When the difference is odd, the
    // spare pixel is cut from the right or bottom.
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

// Passes the grid's scrolling on to the picker, which owns this object and so outlives the
// reference it holds.
class UIImagePickerController::GridScroll : public UIScrollViewDelegate {
public:
    explicit GridScroll(UIImagePickerController& owner) : m_owner(owner) {}
    void scrollViewDidScroll(UIScrollView&) override { m_owner.askVisibleThumbnails(); }

private:
    UIImagePickerController& m_owner;
};

UIImagePickerController::UIImagePickerController() = default;

UIImagePickerController::~UIImagePickerController()
{
    // Invalidated first, so that a picture already posted to the main loop is dropped rather than
    // delivered to a picker being destroyed.
    m_scope.invalidate();
    stopCamera();
    // The thread stops before the cells its results would fill go.
    m_thumbnails.reset();
    // The grid is shared and may outlive the picker, while its delegate, m_gridScroll, goes with
    // the picker.
    if (m_grid)
        m_grid->setDelegate(nullptr);
}

std::filesystem::path UIImagePickerController::libraryFolder()
{
    const std::string named = platform::UserDefaults::standard().stringForKey("PhotoLibraryFolder");
    if (!named.empty())
        return named;
    const char* home = std::getenv("HOME");
    // Without HOME the path is empty, which isSourceTypeAvailable reports as no library.
    return home ? std::filesystem::path(home) / "Pictures" : std::filesystem::path();
}

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType source)
{
    if (source == UIImagePickerControllerSourceType::Camera) {
        const auto settings = cameraSettings();
        return settings.source == "synthetic" || platform::MediaDevices::cameraPresent(settings);
    }
    // The error code form keeps a missing or unreadable folder from throwing; it simply counts as
    // unavailable.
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

    // The camera screen returns before any grid is built, so m_grid and m_thumbnails stay null and
    // m_pictures stays empty.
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

    // The library: a grid of thumbnails in file-name order, scrolling under
    // the bar. Only the file names are read here; each thumbnail is made on
    // the thumbnails' thread once its row comes near the screen.
    m_pictures.clear();
    std::error_code ec;
    // Errors end the listing instead of throwing, so a missing folder gives an empty grid.
    for (std::filesystem::directory_iterator it(libraryFolder(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && isPictureFile(it->path()))
            m_pictures.push_back(it->path());
    // Directory iteration has no set order, and the index of a picture is what pickImageAtIndex
    // takes.
    std::sort(m_pictures.begin(), m_pictures.end());
    const double cell = screen.width() / kColumns;
    m_grid = make<UIScrollView>(Rect(0, kBarHeight, screen.width(), std::max(0.0, screen.height() - kBarHeight)));
    // The row count rounds up: 9 pictures make (9 + 3) / 4 = 3 rows, 240 points high when a cell
    // is 80.
    m_grid->setContentSize(
        Size{screen.width(), double((m_pictures.size() + kColumns - 1) / kColumns) * cell});
    m_gridScroll = std::make_unique<GridScroll>(*this);
    m_grid->setDelegate(m_gridScroll.get());
    root->addSubview(m_grid);
    m_cells.clear();
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        // Index 5 falls in column 1, row 1. The point taken off each side leaves a thin gap
        // between cells.
        auto thumbnail = make<UIButton>(Rect(double(i % kColumns) * cell, double(i / kColumns) * cell, cell - 1,
                                             cell - 1));
        thumbnail->setTag(int64_t(i) + 1);
        thumbnail->setBackgroundColor(rgb(40, 40, 40));
        thumbnail->addTarget(this, [this, i](UIControl&) { pickImageAtIndex(i); }, ControlEventTouchUpInside);
        m_grid->addSubview(thumbnail);
        m_cells.push_back(thumbnail);
    }
    // Has to match m_pictures in length before the first askVisibleThumbnails call, which indexes
    // it.
    m_asked.assign(m_pictures.size(), false);
    // A thumbnail that could not be made leaves its cell in the plain dark colour.
    m_thumbnails = std::make_unique<PhotoThumbnails>([this](size_t index, std::optional<platform::Image> image) {
        if (image && index < m_cells.size())
            m_cells[index]->setBackgroundImage(UIImage::withBitmap(std::move(*image)), ControlStateNormal);
    });
    // Fills the first screen, as the scroll callback comes only once the grid moves.
    askVisibleThumbnails();
}

void UIImagePickerController::askVisibleThumbnails()
{
    if (!m_grid || !m_thumbnails || m_cells.empty())
        return;
    const double cell = m_grid->bounds().width() / kColumns;
    if (cell <= 0)
        return;
    // The rows on screen and a screen's worth either side.
    const double top = m_grid->contentOffset().y, height = m_grid->bounds().height();
    // With 80-point cells, a height of 416 and an offset of 800, this gives row 4 and the next
    // line gives row 20. At the top the negative value is raised to 0.
    const long firstRow = std::max(0L, long((top - height) / cell));
    const long lastRow = long((top + 2 * height) / cell);
    // Pixels enough for a finer screen too.
    const int side = int(std::ceil(cell * 2));
    // Counts down with signed types, so that stepping below row 0 or column 0 ends the loops
    // instead of wrapping round.
    for (long row = lastRow; row >= firstRow; --row)
        for (int column = kColumns - 1; column >= 0; --column) {
            const size_t i = size_t(row) * kColumns + size_t(column);
            // lastRow may lie past the end of the library and the last row may be part full. The
            // flag keeps each cell to one request however often the grid scrolls.
            if (i >= m_cells.size() || m_asked[i])
                continue;
            m_asked[i] = true;
            // Asked last, made first: the top of the screen comes first.
            m_thumbnails->request(i, m_pictures[i], side);
        }
}

bool UIImagePickerController::pickImageAtIndex(size_t index)
{
    // Called for its effect: loading the view is what fills m_pictures, so a pick works before the
    // picker has been shown.
    view();
    if (index >= m_pictures.size())
        return false;
    // The file is read again at full size; the thumbnail is only for the grid.
    auto image = UIImage::imageWithContentsOfFile(m_pictures[index].string());
    if (!image)
        return false;
    deliver(image);
    return true;
}

bool UIImagePickerController::takePicture()
{
    // A camera that is still held means a shot is under way, so a second press of the shutter is
    // refused.
    if (m_camera || !isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera))
        return false;
    m_camera = platform::MediaDevices::makeCamera(cameraSettings(), kCameraWidth, kCameraHeight, kCameraFps);
    m_camera->setPosition(m_cameraDevice == UIImagePickerControllerCameraDevice::Front ? platform::CameraPosition::Front
                                                                                      : platform::CameraPosition::Back);
    // Shared with the frame handler, which runs on the camera's thread and may be called again
    // before the main thread stops the source.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    const bool started = m_camera->start([this, taken](platform::VideoFrame& frame) {
        // The first frame only; the source is stopped from the main thread.
        if (taken->exchange(true))
            return;
        auto picture = platform::I420Picture().convert(frame);
        platform::MainLoop::main().post(m_scope.bind([this, picture = std::move(picture)]() mutable {
            // Stopped before delivering, so m_camera is already null if the delegate asks for
            // another picture at once.
            stopCamera();
            if (picture)
                deliver(UIImage::withBitmap(std::move(*picture), "camera"));
        }));
    });
    if (!started) {
        // The error text belongs to the camera, so it is read before the reset.
        VLOG_WARN("camera: %s", m_camera->lastError().c_str());
        m_camera.reset();
        return false;
    }
    return true;
}

void UIImagePickerController::cancel()
{
    stopCamera();
    // A delegate decides how the picker goes away; its default method dismisses it, and one that
    // overrides that has to do so itself.
    if (m_delegate)
        m_delegate->imagePickerControllerDidCancel(*this);
    else
        dismissViewController(true);
}

void UIImagePickerController::viewDidDisappear(bool)
{
    // Covers a picker that leaves the screen while a shot is still waiting for its frame.
    stopCamera();
}

void UIImagePickerController::deliver(UIImagePtr original)
{
    UIImagePickerMediaInfo info;
    info.originalImage = original;
    // squareCrop also fills cropRect, in pixels of the original. Without editing, editedImage
    // stays null and cropRect keeps its default.
    if (m_allowsEditing)
        info.editedImage = UIImage::withBitmap(squareCrop(original->bitmap(), info.cropRect), original->name());
    if (m_delegate)
        m_delegate->imagePickerController(*this, info);
}

void UIImagePickerController::stopCamera()
{
    // Cancelling, disappearing and destruction may each come here for the same shot; after the
    // first, the rest do nothing.
    if (!m_camera)
        return;
    m_camera->stop();
    m_camera.reset();
}

} // namespace ui
