#pragma once

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/utils/campus_institution.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class AppScaffold;

// The full-screen page on which the user searches the institutions and ticks one (single mode,
// which closes at once) or several (multiple mode, closed with "Done (n)"). Its result is the
// list of ids, or nothing when cancelled.
class InstitutionDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSearchHint = QStringLiteral("Search universities, polytechnics, colleges");
    static inline const QString kNoMatches = QStringLiteral("No campuses match your search.");

    InstitutionDialog(QList<CampusInstitution> institutions, QStringList currentIds, bool multiple,
                      std::optional<QString> label = std::nullopt, QWidget *parent = nullptr);

    // Pushes the page over `context`'s navigator and awaits its result.
    static QCoro::Task<std::optional<QStringList>> open(const QWidget *context, QList<CampusInstitution> institutions,
                                                        QStringList currentIds, bool multiple,
                                                        std::optional<QString> label = std::nullopt);

    // The institutions whose lower-case name or category code contains the trimmed, lower-case
    // query, in the list's order; an empty query matches all.
    static QList<CampusInstitution> filter(const QList<CampusInstitution> &institutions, const QString &search);

    void setSearchText(const QString &text);
    QList<CampusInstitution> matches() const { return m_matches; }
    // A row was tapped: ticks or unticks in multiple mode, closes with the id in single mode.
    void tap(const QString &id);
    // "Done (n)": closes with the selection, in the order the ids entered it.
    void confirm();
    void cancel();

    const QStringList &selected() const { return m_selected; }
    QString title() const;
    QString doneText() const;

    AppScaffold *scaffold() const { return m_scaffold; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *doneButton() const { return m_done; }
    QLabel *emptyLabel() const { return m_empty; }

private:
    void rebuildRows();
    void close(const QVariant &result);

    QList<CampusInstitution> m_institutions;
    bool m_multiple;
    std::optional<QString> m_label;
    QStringList m_selected;
    QList<CampusInstitution> m_matches;
    AppScaffold *m_scaffold;
    QLineEdit *m_search;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QLabel *m_empty;
    QPushButton *m_done = nullptr;
};

} // namespace nestova
