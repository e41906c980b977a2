#pragma once

#include <QString>
#include <QWidget>

namespace nestova {

// The small view-count badge of post tiles: a play mark and the count in short form (1.2K, 3M).
// Screen readers hear the whole count ("1250 views").
class PostViewCount : public QWidget {
    Q_OBJECT
public:
    explicit PostViewCount(double count, QWidget *parent = nullptr);

    // 999 → "999", 1,250 → "1.3K", 2,250,000 → "2.3M": the quotient by a thousand or a million,
    // rounded from its exact stored value to a tenth with halves up, without a trailing ".0".
    static QString format(double count);

    double count() const { return m_count; }
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_count;
    QString m_text;
};

} // namespace nestova
