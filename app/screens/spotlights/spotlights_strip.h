#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <memory>

namespace nestova {

class SocialApi;

// A user's spotlights on a profile. The spotlights feature builds the strip; until then it holds
// its place on the profile under its final name and takes no room.
class SpotlightsStrip : public QWidget {
    Q_OBJECT
public:
    SpotlightsStrip(std::shared_ptr<SocialApi> api, QString userId, bool editable, QWidget *parent = nullptr);

    // Reads the user's spotlights again.
    QCoro::Task<> refresh();

    const QString &userId() const { return m_userId; }
    bool editable() const { return m_editable; }

private:
    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    bool m_editable;
};

} // namespace nestova
