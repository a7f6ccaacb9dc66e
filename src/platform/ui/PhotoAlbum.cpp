/*
 * Saves a picture as a PNG in the library folder under a name built from the wall clock in
 * milliseconds, adding a number while the name is taken.
 */
#include "platform/ui/PhotoAlbum.h"

#include "platform/Log.h"
#include "platform/ui/UIImagePickerController.h"

#include <chrono>
#include <system_error>

namespace ui {

std::filesystem::path UIImageWriteToSavedPhotosAlbum(const UIImage& image)
{
    const std::filesystem::path folder = UIImagePickerController::libraryFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // A new name for every picture: never overwrite one already there.
    for (int n = 0; n < 1000; ++n) {
        // With stamp 5000 the tries run IMG_5000.png, IMG_5000_1.png and on to IMG_5000_999.png.
        std::filesystem::path path =
            folder / ("IMG_" + std::to_string(stamp) + (n ? "_" + std::to_string(n) : std::string()) + ".png");
        if (std::filesystem::exists(path, error))
            continue;
        if (image.bitmap().writePng(path))
            return path;
        // A taken name leads to another try; a failed write goes straight to the warning.
        break;
    }
    VLOG_WARN("photo album: the picture could not be written to %s", folder.string().c_str());
    return {};
}

} // namespace ui
