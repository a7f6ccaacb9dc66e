#include "live_room/VMDirectFinishView.h"

VMDirectFinishView::VMDirectFinishView(ui::Rect frame) : ui::UIView(frame)
{
    setBackgroundColor(ui::Color{0, 0, 0, 0.7});
    m_figures = ui::make<ui::UILabel>(ui::Rect(0, frame.height() / 3, frame.width(), 80));
    m_figures->setTextColor(ui::whiteColor());
    m_figures->setNumberOfLines(0);
    m_figures->setTextAlignment(platform::TextAlignment::Center);
    addSubview(m_figures);
}

void VMDirectFinishView::setData(const std::string& audience, const std::string& money, const std::string& relation,
                                 const std::string& newfans)
{
    m_figures->setText("直播已结束\n" + audience + " " + money + " " + relation + " " + newfans);
}
