// The chart frame `Frame1` as the window uses it. While the chart panel
// library is not part of the build, a plain frame with the same members
// stands in for it and draws nothing.
#pragma once

#if SORVANE_HAVE_CHART_PANEL
#include "ui/charts/chart_panel.h"
#else
#include <QCheckBox>
#include <QGroupBox>
#include <optional>
#include <utility>

#include "decode/record_store.h"

namespace sorvane::ui {

class ChartPanel : public QGroupBox {
public:
    explicit ChartPanel(QWidget* parent = nullptr) : QGroupBox(parent), m_check(new QCheckBox(this)) {
        setObjectName(QStringLiteral("Frame1"));
        m_check->setObjectName(QStringLiteral("Check1"));
        m_check->setText(QStringLiteral("B"));
        m_check->setChecked(true);
    }
    void PlotChannel(const decode::RecordStore&, int) {}
    void PlotChannelPair(const decode::RecordStore&, int, int) {}
    static std::optional<std::pair<int, int>> ChannelPair(int) { return std::nullopt; }
    QCheckBox* barSwitch() const { return m_check; }

private:
    QCheckBox* m_check;
};

}  // namespace sorvane::ui
#endif
