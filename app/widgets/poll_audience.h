#pragma once

#include <QLabel>
#include <QList>
#include <optional>

#include "app/utils/campus_institution.h"

namespace nestova {

// The line that names a poll's campus: "All universities & colleges" for "all", else the name
// of that institution in the app's list, which the view asks for once, the first time it is
// drawn. While the list loads, when it fails and when no institution matches: "Selected
// university / college".
class PollAudience : public QLabel {
    Q_OBJECT
public:
    static inline const QString kAllText = QStringLiteral("All universities & colleges");
    static inline const QString kUnknownText = QStringLiteral("Selected university / college");

    explicit PollAudience(std::optional<QString> institutionId, QWidget *parent = nullptr);

    // The text for an id and the list as far as it is known (none: not loaded).
    static QString textFor(const std::optional<QString> &institutionId,
                        const std::optional<QList<CampusInstitution>> &institutions);
    // The list was asked for (never for "all").
    bool hasRequested() const { return m_requested; }
    // Another poll's campus (a recycled card); the list, once loaded, is kept.
    void setInstitution(std::optional<QString> institutionId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void requestOnce();

    std::optional<QString> m_id;
    std::optional<QList<CampusInstitution>> m_institutions;
    bool m_requested = false;
};

} // namespace nestova
