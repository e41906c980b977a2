#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

namespace nestova {

// A row of joined segments of which exactly one is chosen (a scope, a view, a period). Choosing
// a segment by mouse or keyboard tells `selectionChanged`; choosing it from code does not.
// Colours come from the theme: outlined segments, the chosen one filled with the secondary
// container and marked with a check.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString key;
        QString label;
        QString icon = {}; // a glyph of the icon font shown while the segment is not chosen
    };

    explicit SegmentedControl(QWidget *parent = nullptr);

    // Replaces the segments; the chosen key stays chosen when it is among them, else the first is.
    void setSegments(const QList<Segment> &segments);
    QStringList keys() const;
    QStringList labels() const;
    void setSelected(const QString &key);
    QString selected() const { return m_selected; }
    QPushButton *button(const QString &key) const;

Q_SIGNALS:
    void selectionChanged(const QString &key);

private:
    void choose(const QString &key, bool byUser);
    void restyle();

    QList<Segment> m_segments;
    QList<QPushButton *> m_buttons;
    QString m_selected;
    QHBoxLayout *m_row;
    QButtonGroup *m_group;
};

} // namespace nestova
