#pragma once

#include <QWidget>

#include "app/utils/lat_lng.h"

class QLabel;

namespace nestova {

class PropertyLocationActions;

// The bubble content of a shared location: a pin band, "Shared location", the coordinates with
// six decimals, and the buttons that open directions to it and copy it. 260 px wide.
class ChatLocationCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 250;

    explicit ChatLocationCard(LatLng location, QWidget *parent = nullptr);

    QLabel *coordinates() const { return m_coordinates; }
    PropertyLocationActions *actions() const { return m_actions; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_coordinates;
    PropertyLocationActions *m_actions;
};

} // namespace nestova
