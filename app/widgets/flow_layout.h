#pragma once

#include <QLayout>
#include <QList>

namespace nestova {

// Lays its items out left to right, each at its preferred size, and starts a new run when the
// next one would not fit the width. Runs are centred when `centred` is set.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing, int runSpacing, bool centred = false, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_runSpacing;
    bool m_centred;
};

} // namespace nestova
