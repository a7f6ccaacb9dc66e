// The saved-photos album a camera picture is kept in: the photo library's
// folder (UIImagePickerController::libraryFolder), where the image picker
// offers it again. Main thread only.
#pragma once

#include "platform/ui/UIImage.h"

#include <filesystem>

namespace ui {

// Writes the picture as a new PNG file in the album, made when missing, and
// answers its path; an empty path when it could not be written.
std::filesystem::path UIImageWriteToSavedPhotosAlbum(const UIImage& image);

} // namespace ui
