// A screen read as its user reads it: the texts it shows, the toasts once
// each has had its turn, and a picture of it. Main thread only.
#pragma once

#include "platform/MainLoop.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The non-empty texts of the shown labels (and, when asked, of the text
// fields) under root, front to back in view order.
inline void collectShownTexts(ui::UIView& view, bool withFields, std::vector<std::string>& out)
{
    if (view.isHidden())
        return;
    if (auto* label = dynamic_cast<ui::UILabel*>(&view); label && !label->text().empty())
        out.push_back(label->text());
    if (auto* field = dynamic_cast<ui::UITextField*>(&view); withFields && field && !field->text().empty())
        out.push_back(field->text());
    for (auto& sub : view.subviews())
        collectShownTexts(*sub, withFields, out);
}

inline std::vector<std::string> shownTexts(ui::UIView& root, bool withFields = false)
{
    std::vector<std::string> out;
    collectShownTexts(root, withFields, out);
    return out;
}

// Every toast so far, after the queued ones have shown on the virtual clock
// (a toast waits for the one before it to go).
inline std::vector<std::string> settledToasts()
{
    auto& center = ui::ToastCenter::defaultCenter();
    while (!center.currentText().empty() || center.pendingCount() > 0)
        platform::MainLoop::main().advance(std::chrono::milliseconds(500));
    return center.history();
}

// Draws view to <test binary dir>/<folder>/<name>.png and answers the path.
inline std::string snapshotPng(ui::UIView& view, const std::filesystem::path& testBinaryDir, const std::string& folder,
                               const std::string& name)
{
    const auto dir = testBinaryDir / folder;
    std::filesystem::create_directories(dir);
    const auto path = dir / (name + ".png");
    ui::renderPng(view, path);
    return path.string();
}

} // namespace test_support
