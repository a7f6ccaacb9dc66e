// The phone login and registration forms are laid out alike: their shared
// margins, field height, first field's top, button gap and the password eye's
// touch area, in points.
#pragma once

namespace phone_form {

constexpr double kSide = 16;
constexpr double kFieldHeight = 50;
constexpr double kPhoneTop = 67;
constexpr double kButtonGap = 75;
constexpr double kButtonSide = 6;
constexpr double kEyeAreaWidth = 55;

} // namespace phone_form
