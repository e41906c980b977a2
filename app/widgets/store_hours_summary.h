#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace nestova {

// A store's hours text as a table of days. Lenient: the text is cut at every ";", pieces are
// trimmed and empty ones dropped; when every piece looks like a day entry ("Mon: …", in any
// order and number) each becomes a row of the day's full name and the rest, else the whole text
// shows as one paragraph.
class StoreHoursSummary : public QWidget {
    Q_OBJECT
public:
    using Row = QPair<QString, QString>; // the day's full name, the rest of the entry
    explicit StoreHoursSummary(const QString &hours, QWidget *parent = nullptr);

    // The rows of `hours`, or none when it is to show as a paragraph.
    static std::optional<QList<Row>> rows(const QString &hours);
    // The full name of a three-letter day ("Monday" for "Mon"); empty for anything else.
    static QString dayName(const QString &abbreviation);

    // Null when the text shows as rows.
    QLabel *paragraph() const { return m_paragraph; }
    // The drawn rows, in order.
    QList<Row> shownRows() const { return m_rows; }

private:
    QList<Row> m_rows;
    QLabel *m_paragraph = nullptr;
};

} // namespace nestova
