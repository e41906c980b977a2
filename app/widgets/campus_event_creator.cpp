/*
 * Builds a left-aligned text button naming the event's creator, or an empty widget when the event
 * has no user name.
 */
#include "app/widgets/campus_event_creator.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace nestova {

namespace {

constexpr int kCreatorLineMaxWidth = 600;

} // namespace

CampusEventCreator::CampusEventCreator(const QJsonObject &event, std::function<void()> onCreator, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString username = event.value(QStringLiteral("username")).toString();
    // Returning here leaves m_button null and the margins at zero, so the empty line takes no
    // vertical room in the card.
    if (username.isEmpty())
        return;
    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("creatorLine"));
    m_button->setProperty("variant", "text");
    const QString label = QStringLiteral("Created by @") + username;
    // One line: a long name is cut with an ellipsis.
    m_button->setText(m_button->fontMetrics().elidedText(label, Qt::ElideRight, kCreatorLineMaxWidth));
    m_button->setToolTip(label);
    m_button->setEnabled(bool(onCreator));
    m_button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 0; }"));
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(m_button, 0, Qt::AlignLeft);
    layout->addStretch(1);
    // Calling an empty std::function throws, so the click is connected only when there is an
    // action.
    if (onCreator)
        connect(m_button, &QPushButton::clicked, this, [onCreator] { onCreator(); });
}

} // namespace nestova
