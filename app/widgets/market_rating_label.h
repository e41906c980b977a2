#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace nestova {

class ElidedLabel;

// The one-line rating summary of item cards, listing rows, store cards and the store page: an
// amber star, the average with one decimal and the count in brackets ("4.5 (12)"), cut with an
// ellipsis when too long. Nothing shows at a count of 0. Screen readers hear the whole line as
// one label: "Rated 4.5 out of 5 from 12 ratings".
class MarketRatingLabel : public QWidget {
    Q_OBJECT
public:
    MarketRatingLabel(double average, qint64 count, QWidget *parent = nullptr);

    // "4.5 (12)".
    static QString text(double average, qint64 count);
    // "Rated 4.5 out of 5 from 12 ratings".
    static QString spokenText(double average, qint64 count);

    // New figures for the same line (a recycled card): no widget is made again.
    void setRating(double average, qint64 count);

    double average() const { return m_average; }
    qint64 count() const { return m_count; }
    // Whether anything shows (a count above 0).
    bool isShown() const { return m_count > 0; }
    // The drawn text; null when nothing shows.
    ElidedLabel *textLabel() const { return m_count > 0 ? m_text : nullptr; }

private:
    void build();

    double m_average;
    qint64 m_count;
    ElidedLabel *m_text = nullptr;
    QLabel *m_star = nullptr;
    bool m_hiddenEmpty = false; // hidden because the count is 0
};

} // namespace nestova
