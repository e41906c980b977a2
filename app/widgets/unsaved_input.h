#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;

namespace nestova {

// What the user typed or chose in a form and has not saved, and the question before the user's
// back action (the Back button, Escape, Alt+Left) throws it away. The form's inputs — line and
// text edits, combo boxes, spin boxes, sliders, checkable buttons — and whatever `more` returns
// (what the form holds outside its inputs: photos, picked times) are read as they stood just
// before the user's first key or press inside the form, so what the form filled in by itself
// (an edited item's values, defaults) never counts; input is unsaved while they differ from that.
// A form that the user has not changed leaves at once. Saving pops the page itself, which asks
// nothing. An input with the property "unsavedInputIgnored" set (a search field) is not read.
class UnsavedInput : public QObject {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Discard changes?");
    static inline const QString kDiscard = QStringLiteral("Discard");
    static inline const QString kKeepEditing = QStringLiteral("Keep editing");

    // Watches `form` (a page on a navigator) and asks before a back action leaves it with
    // unsaved input. The watcher belongs to the form.
    static UnsavedInput *watch(QWidget *form, std::function<QVariant()> more = {});

    bool hasUnsavedInput() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UnsavedInput(QWidget *form, std::function<QVariant()> more);
    QVariantList snapshot() const;

    QPointer<QWidget> m_form;
    std::function<QVariant()> m_more;
    std::optional<QVariantList> m_before; // taken at the user's first key or press in the form
};

} // namespace nestova
