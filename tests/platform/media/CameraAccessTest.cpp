/*
 * Checks that a camera's authorization status follows from the source and device path in the
 * settings, using a table of combinations.
 */
#include "platform/media/CameraAccess.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;

// One row per way a camera can be chosen.
TEST(CameraAccessTest, StatusFollowsTheChosenSourceAndDevice)
{
    const std::string tmp = std::filesystem::temp_directory_path().string();
    struct Row {
        const char* source;
        std::string device;
        // A missing path gives Restricted and one that exists but cannot be opened gives Denied.
        // With "auto", only a missing device falls back to the test pattern; a present but
        // unusable one is still Denied.
        AVAuthorizationStatus expected;
        const char* why;
    } rows[] = {
        {"synthetic", "/dev/null-no-camera", AVAuthorizationStatus::Authorized, "the test pattern needs no device"},
        {"auto", "/dev/null-no-camera", AVAuthorizationStatus::Authorized, "auto without a device uses the pattern"},
        {"device", "/dev/null-no-camera", AVAuthorizationStatus::Restricted, "a device that is not there"},
        // A folder exists but no device can be opened from it, even as root.
        {"device", tmp, AVAuthorizationStatus::Denied, "a device node that cannot be opened"},
        {"auto", tmp, AVAuthorizationStatus::Denied, "auto with a present but unusable device"},
        {"device", "/dev/null", AVAuthorizationStatus::Authorized, "a node that opens"},
    };
    for (const Row& row : rows) {
        // Made anew for each row, so nothing carries over from the row before.
        MediaDevices::Settings settings;
        settings.source = row.source;
        settings.cameraDevice = row.device;
        EXPECT_EQ(CameraAccess::authorizationStatus(settings), row.expected) << row.why;
    }
}
