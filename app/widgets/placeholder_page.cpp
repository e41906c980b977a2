/*
 * Builds a scaffold page whose message sits in a column between two equal stretches, which keep it
 * vertically centred as the page resizes or actions are added.
 */
#include "app/widgets/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace nestova {

PlaceholderPage::PlaceholderPage(const QString &title, const QString &message, QWidget *parent)
    : AppScaffold(nullptr, parent)
{
    setAppBar(new AppBar(title));
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch();
    m_column = new QWidget(body);
    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(16);
    m_message = new QLabel(message, m_column);
    m_message->setObjectName(QStringLiteral("placeholderMessage"));
    m_message->setProperty("textStyle", "body");
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // Plain text shows markup characters in the message literally instead of letting the label
    // detect rich text.
    m_message->setTextFormat(Qt::PlainText);
    column->addWidget(m_message);
    layout->addWidget(m_column);
    layout->addStretch();
    setBody(body);
}

QString PlaceholderPage::message() const
{
    return m_message->text();
}

void PlaceholderPage::addAction(QWidget *action)
{
    // The cast holds because the constructor gives m_column a QVBoxLayout; it is needed for the
    // alignment argument.
    static_cast<QVBoxLayout *>(m_column->layout())->addWidget(action, 0, Qt::AlignHCenter);
}

} // namespace nestova
