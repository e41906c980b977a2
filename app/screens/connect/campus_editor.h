#pragma once

#include <QJsonObject>
#include <QWidget>
#include <optional>

#include "app/services/business/campus_api.h"

namespace nestova {

// The channel and event form. For now a page that only says so and closes with nothing, so
// that the screens that open it keep working until the form itself lands.
class CampusEditor : public QWidget {
    Q_OBJECT
public:
    CampusEditor(CampusApi api, bool event, std::optional<QJsonObject> existing, QWidget *parent = nullptr);

    bool isEvent() const { return m_event; }
    const std::optional<QJsonObject> &existing() const { return m_existing; }

private:
    CampusApi m_api;
    bool m_event;
    std::optional<QJsonObject> m_existing;
};

} // namespace nestova
