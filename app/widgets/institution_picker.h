#pragma once

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/utils/campus_institution.h"
#include "app/widgets/form_field.h"

class QFrame;
class QLabel;
class QVBoxLayout;

namespace nestova {

struct InstitutionPickerOptions {
    bool compact = false;
    std::optional<QString> label;
    bool requiredSelection = true;
};

// The form field in which a student chooses their institution (single mode) or a provider the
// campuses they serve (multiple mode), through InstitutionDialog. Its value is a list of ids.
// Compact look: an input box with the chosen names; card look: a card with a header, the chosen
// campuses (removable in multiple mode) and hints.
class InstitutionPicker : public FormField {
    Q_OBJECT
public:
    using Options = InstitutionPickerOptions;
    using OnChanged = std::function<void(const QStringList &ids)>;

    InstitutionPicker(QList<CampusInstitution> institutions, bool multiple, OnChanged onChanged, QStringList initialIds,
                      Options options = {}, FormState *form = nullptr, QWidget *parent = nullptr);

    const QStringList &ids() const { return m_ids; }
    bool isMultiple() const { return m_multiple; }
    const Options &options() const { return m_options; }
    // The caller rebuilt the field: different ids replace the value.
    void setInitialIds(const QStringList &ids);
    // The error for the current value, or none.
    std::optional<QString> validationError() const;
    // The name shown for an id: the institution's, or the id itself when it is not in the list.
    QString displayName(const QString &id) const;
    // The text of the compact box, or of the card's summary line.
    QString summaryText() const;
    // The card's count line ("3 campuses selected"); empty when not shown.
    QString countText() const;

    // Opens the dialog with the current ids and takes what it returns.
    QCoro::Task<> choose();
    // Drops every occurrence of `id` (card look, multiple mode).
    void removeId(const QString &id);

    QFrame *surface() const { return m_surface; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setIds(const QStringList &ids, bool notify);
    void rebuild();

    QList<CampusInstitution> m_institutions;
    bool m_multiple;
    OnChanged m_onChanged;
    Options m_options;
    QStringList m_ids;
    QFrame *m_surface;
    QVBoxLayout *m_content;
};

} // namespace nestova
