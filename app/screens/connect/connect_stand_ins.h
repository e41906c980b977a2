#pragma once

// Stand-ins for two pages the Connect hub opens whose own builds land separately: the campus
// polls list of the "Campus polls" tab and the group editor behind "Create group". They keep the
// hub working and are replaced by the real pages.

#include <QJsonObject>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/widgets/app_scaffold.h"

namespace nestova {

class SocialApi;

// The campus polls list; `kind` is "poll" in the hub.
class CampusActivityScreen : public QWidget {
    Q_OBJECT
public:
    CampusActivityScreen(std::shared_ptr<SocialApi> api, QString kind, QWidget *parent = nullptr);

    const QString &kind() const { return m_kind; }

private:
    std::shared_ptr<SocialApi> m_api;
    QString m_kind;
};

// Creates a group (no record) or edits the given one; closes without a result.
class GroupEditor : public AppScaffold {
    Q_OBJECT
public:
    explicit GroupEditor(std::shared_ptr<SocialApi> api, std::optional<QJsonObject> group = std::nullopt,
                         QWidget *parent = nullptr);

    const std::optional<QJsonObject> &group() const { return m_group; }

private:
    std::shared_ptr<SocialApi> m_api;
    std::optional<QJsonObject> m_group;
};

} // namespace nestova
