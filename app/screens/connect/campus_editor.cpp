#include "app/screens/connect/campus_editor.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/widgets/app_scaffold.h"
#include "engine/app_bar.h"

namespace nestova {

CampusEditor::CampusEditor(CampusApi api, bool event, std::optional<QJsonObject> existing, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_event(event), m_existing(std::move(existing))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    const QString what = m_event ? QStringLiteral("event") : QStringLiteral("channel");
    scaffold->setAppBar(new AppBar(m_existing ? QStringLiteral("Edit ") + what : QStringLiteral("New ") + what));
    auto *note = new QLabel(QStringLiteral("Editing is not available yet."));
    note->setAlignment(Qt::AlignCenter);
    scaffold->setBody(note);
    outer->addWidget(scaffold);
}

} // namespace nestova
