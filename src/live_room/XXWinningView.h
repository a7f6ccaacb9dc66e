// The award banner: a plain view of its frame that keeps the award
// dictionary it is laid out with; a stand-in for the banner's texts and
// pictures until it is built. Main thread only.
#pragma once

#include "platform/MainLoop.h"
#include "platform/ui/UIView.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

class XXWinningView : public ui::UIView {
public:
    XXWinningView(ui::Rect frame, nlohmann::json data) : ui::UIView(frame), m_data(std::move(data)) {}
    std::string className() const override { return "XXWinningView"; }

    // A big award (multiple 500 and more) slides out to the left 5.0 s after it was laid out.
    void buildLayoutWithData(const nlohmann::json& data)
    {
        m_data = data;
        const auto multiple = data.is_object() ? data.value("AwardPropMultiple", nlohmann::json()) : nlohmann::json();
        const long long m = multiple.is_number() ? multiple.get<long long>()
                            : multiple.is_string() ? std::atoll(multiple.get_ref<const std::string&>().c_str())
                                                   : 0;
        if (m < 500)
            return;
        std::weak_ptr<ui::UIView> self = shared_from_this();
        platform::MainLoop::main().postDelayed(std::chrono::milliseconds(5000), [self] {
            if (const auto view = self.lock())
                ui::UIView::animate(0.2, [v = view.get()] {
                    const ui::Rect f = v->frame();
                    v->setFrame(ui::Rect(-f.width(), f.y(), f.width(), f.height()));
                },
                                    [self](bool) {
                                        if (const auto gone = self.lock())
                                            gone->removeFromSuperview();
                                    });
        }, this);
    }
    ~XXWinningView() override { platform::MainLoop::main().cancelPrevious(this); }
    void updateWithData(const nlohmann::json& data) { m_data = data; }
    const nlohmann::json& data() const { return m_data; }

private:
    nlohmann::json m_data;
};
