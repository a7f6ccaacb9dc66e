// The progress indicator: one shared box in the middle of the application's
// window with a spinner, a tick or a cross and a status text. Its mask says
// what lies behind it: 1 nothing (touches pass), 2 a clear mask that takes
// touches, 3 a dimmed mask that takes touches. Success and failure forms
// dismiss themselves. Main thread only; timing on the main loop's clock.
#pragma once

#include "platform/ui/UIView.h"

#include <string>

namespace ui {

class UIWindow;

enum class ProgressHUDKind { None, Spinner, Success, Failure };

class ProgressHUD {
public:
    static constexpr int kMaskNone = 1;
    static constexpr int kMaskClear = 2;
    static constexpr int kMaskBlack = 3;
    static constexpr double kResultDuration = 1.5;

    static ProgressHUD& shared();

    void showWithStatus(const std::string& status, int mask);
    void showSuccessWithStatus(const std::string& status, int mask);
    // The failure form with its own default mask (none) and display time.
    void showErrorWithStatus(const std::string& status);
    void dismiss();

    bool isVisible() const { return m_overlay != nullptr; }
    ProgressHUDKind kind() const { return m_overlay ? m_kind : ProgressHUDKind::None; }
    const std::string& status() const { return m_status; }
    int mask() const { return m_mask; }
    UIView* overlay() const { return m_overlay.get(); }

private:
    void show(ProgressHUDKind kind, const std::string& status, int mask, double autoDismiss);
    UIWindow* hostWindow() const;

    UIViewPtr m_overlay;
    ProgressHUDKind m_kind = ProgressHUDKind::None;
    std::string m_status;
    int m_mask = kMaskNone;
    uint64_t m_generation = 0;
};

} // namespace ui
