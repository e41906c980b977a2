/*
 * Parses a store's hours text and lays it out either as a two-column grid or as one wrapped
 * paragraph. The parser is static and makes the choice: a list of rows means the grid, no value
 * means the paragraph. Only one of the two is ever built, in the constructor.
 */
#include "app/widgets/store_hours_summary.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/utils/store_hours_text.h"
#include "app/widgets/page_text.h"

namespace nestova {

QString StoreHoursSummary::dayName(const QString &abbreviation)
{
    static const QStringList names{QStringLiteral("Monday"),   QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                                   QStringLiteral("Thursday"), QStringLiteral("Friday"),  QStringLiteral("Saturday"),
                                   QStringLiteral("Sunday")};
    // The position found in the abbreviation list indexes the names above, so both lists must keep
    // the same order, Monday first, and the same length.
    const qsizetype index = StoreHoursText::dayAbbreviations().indexOf(abbreviation);
    return index < 0 ? QString() : names.at(index);
}

std::optional<QList<StoreHoursSummary::Row>> StoreHoursSummary::rows(const QString &hours)
{
    QList<Row> rows;
    for (const QString &raw : hours.split(QLatin1Char(';'))) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        // A day entry: the three letters, ": " and at least one more character.
        const QString day = dayName(piece.left(3));
        // "Mon: 9-5" passes and gives "Monday" and "9-5", while "Mon:9-5" fails for want of the
        // space. A single bad piece rejects the whole text, so entries already collected are
        // dropped rather than shown in part.
        if (day.isEmpty() || piece.size() < 6 || piece.mid(3, 2) != QLatin1String(": "))
            return std::nullopt;
        rows.append({day, piece.mid(5)});
    }
    // Text that is empty or holds only separators gets here with an empty list, which is still a
    // value: the widget then shows neither rows nor a paragraph.
    return rows;
}

StoreHoursSummary::StoreHoursSummary(const QString &hours, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storeHoursSummary"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const auto parsed = rows(hours);
    if (!parsed) {
        m_paragraph = plainLabel(hours, this);
        m_paragraph->setObjectName(QStringLiteral("storeHoursText"));
        m_paragraph->setTextFormat(Qt::PlainText);
        m_paragraph->setWordWrap(true);
        m_paragraph->setProperty("textStyle", "body");
        column->addWidget(m_paragraph);
        // m_rows stays empty on this path, so shownRows() reports nothing for a paragraph.
        return;
    }
    m_rows = *parsed;
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // The day column takes all spare width, which pushes the hours to the right edge.
    grid->setColumnStretch(0, 1);
    for (int i = 0; i < int(m_rows.size()); ++i) {
        auto *day = new QLabel(m_rows[i].first, this);
        day->setProperty("textStyle", "body");
        auto *value = new QLabel(m_rows[i].second, this);
        value->setTextFormat(Qt::PlainText);
        value->setProperty("textStyle", "muted");
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(day, i, 0);
        grid->addWidget(value, i, 1);
    }
    column->addLayout(grid);
}

} // namespace nestova
