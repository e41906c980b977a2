/*
 * Wraps a two-entry combo box in a form field, keeping each stored value in the item data and the
 * label as display text. The validator works on the text shown and the callback reports the stored
 * value. Code sets the choice through `setValue`, and the user's picks arrive through the
 * `activated` signal, which Qt does not emit for changes made in code, so loading a value does not
 * trigger the callback.
 */
#include "app/screens/auth/account_type_field.h"

#include <QComboBox>

namespace nestova {

namespace {

// Called in the base class initialiser, before this object's members exist, hence a free function.
QComboBox *makeCombo()
{
    auto *combo = new QComboBox;
    combo->addItem(QStringLiteral("Student"), QStringLiteral("student"));
    combo->addItem(QStringLiteral("Business"), QStringLiteral("business"));
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemData(i, QStringLiteral("account-type-") + combo->itemData(i).toString(), Qt::AccessibleDescriptionRole);
    combo->setCursor(Qt::PointingHandCursor);
    return combo;
}

} // namespace

AccountTypeField::AccountTypeField(const QString &value, OnChanged onChanged, FormState *form, QWidget *parent)
    : FormField(form, QStringLiteral("Account type"), makeCombo(),
                [](const QString &shown) -> std::optional<QString> {
                    if (shown.isEmpty())
                        return QStringLiteral("Choose Student or Business");
                    return std::nullopt;
                },
                parent),
      m_combo(qobject_cast<QComboBox *>(input())), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("accountTypeField"));
    setValueReader([this] { return currentValue(); });
    setValue(value);
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        if (m_onChanged && index >= 0)
            m_onChanged(m_combo->itemData(index).toString());
    });
}

QString AccountTypeField::currentValue() const
{
    return m_combo->currentIndex() >= 0 ? m_combo->currentData().toString() : QString();
}

void AccountTypeField::setValue(const QString &value)
{
    // An unknown value gives index -1 from `findData`, which clears the selection.
    m_combo->setCurrentIndex(m_combo->findData(value));
}

} // namespace nestova
