// The 15 status lights on the tab "SAP / EPS": lamp `Shape1_j`, a filled
// rectangle, and its caption `Label5_j`, inside `Frame3`.
#pragma once

#include <QColor>
#include <QObject>
#include <QWidget>
#include <array>

#include "decode/channel_catalogue.h"
#include "view/record_view.h"

class QLabel;

namespace sorvane::ui {

/// A rectangle filled solid with one colour and drawn with a black border.
class Lamp : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ FillColor WRITE SetFillColor)

  public:
    explicit Lamp(QWidget* parent = nullptr);
    QColor FillColor() const { return m_fill; }
    void SetFillColor(const QColor& colour);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_fill;
};

class StatusLights : public QObject {
    Q_OBJECT

  public:
    /// Creates the lamps and captions inside `frame3`.
    explicit StatusLights(QWidget* frame3, QObject* parent = nullptr);

    /// Puts the light captions on `Label5_j`, in the catalogue's caption order.
    void SetCaptions();

    /// Fills every lamp with its colour.
    void SetColours(const std::array<view::Rgb, decode::kStatusLightCount>& colours);

    Lamp* LampAt(int light) const { return m_lamps[static_cast<std::size_t>(light)]; }
    QLabel* CaptionLabel(int light) const { return m_captions[static_cast<std::size_t>(light)]; }

  private:
    std::array<Lamp*, decode::kStatusLightCount> m_lamps{};
    std::array<QLabel*, decode::kStatusLightCount> m_captions{};
};

}  // namespace sorvane::ui
