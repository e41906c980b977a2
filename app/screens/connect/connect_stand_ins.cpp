/*
 * Builds two minimal pages around a single centred label: one with a fixed text, the other a
 * scaffold whose title and label depend on the group record it is given.
 */
#include "app/screens/connect/connect_stand_ins.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/services/communication/social_api.h"
#include "engine/app_bar.h"

namespace nestova {

CampusActivityScreen::CampusActivityScreen(std::shared_ptr<SocialApi> api, QString kind, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("CampusActivityScreen"));
    auto *column = new QVBoxLayout(this);
    // The text is fixed: `kind` is kept for kind() and changes nothing on the page.
    auto *label = new QLabel(QStringLiteral("Campus polls"));
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("textStyle", "muted");
    column->addWidget(label);
}

GroupEditor::GroupEditor(std::shared_ptr<SocialApi> api, std::optional<QJsonObject> group, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(std::move(api)), m_group(std::move(group))
{
    setObjectName(QStringLiteral("GroupEditor"));
    // `group` has been moved from by now, so the title and the label read m_group.
    setAppBar(new AppBar(m_group ? QStringLiteral("Edit group") : QStringLiteral("New group")));
    auto *label = new QLabel(m_group ? m_group->value(QStringLiteral("name")).toString() : QString());
    label->setAlignment(Qt::AlignCenter);
    setBody(label);
}

} // namespace nestova
