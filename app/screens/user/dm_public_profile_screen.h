#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;

namespace nestova {

class SocialApi;
class VerifiedAccountName;

// Another user's public profile from a profile map at hand: a provider's map is shown by the
// provider's own page; any other as photo, name, handle, counts, catalogue, facts and posts.
class DmPublicProfileScreen : public QWidget {
    Q_OBJECT
public:
    DmPublicProfileScreen(std::shared_ptr<SocialApi> api, QJsonObject profile, QWidget *parent = nullptr);

    // True only for the boolean true and the number 1.
    static bool flagSet(const QJsonValue &value);
    // The label of an activity value.
    static QString activityLabel(const QJsonValue &activity);
    // The facts in their order: (icon name, text).
    static QList<QPair<QString, QString>> facts(const QJsonObject &profile);
    // The handle: `username`, or "User".
    static QString handle(const QJsonObject &profile);

    // The provider's page when the profile is a provider's, else null.
    QWidget *providerPage() const { return m_providerPage; }
    QWidget *photo() const { return m_photo; }
    QString nameText() const;
    QString handleText() const;
    QWidget *viewPosts() const { return m_viewPosts; }
    QWidget *catalogueButton() const { return m_catalogue; }
    // The facts as shown.
    QStringList factTexts() const;

private:
    void openPhoto();
    void openPosts();

    std::shared_ptr<SocialApi> m_api;
    QJsonObject m_profile;
    QWidget *m_providerPage = nullptr;
    QWidget *m_photo = nullptr;
    VerifiedAccountName *m_name = nullptr;
    QLabel *m_handle = nullptr;
    QWidget *m_catalogue = nullptr;
    QWidget *m_viewPosts = nullptr;
    QList<QLabel *> m_factLabels;
};

} // namespace nestova
