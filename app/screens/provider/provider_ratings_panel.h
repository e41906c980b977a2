#pragma once

#include <QWidget>
#include <memory>

class QLabel;

namespace nestova {

class SocialApi;

// The ratings of one user. In the owner's mode it offers no rating action; `subjectWord`
// completes "Rate " on the rating button. This build shows only a line saying so.
class ProviderRatingsPanel : public QWidget {
    Q_OBJECT
public:
    ProviderRatingsPanel(std::shared_ptr<SocialApi> api, QString userId, bool ownerMode, QString subjectWord,
                         QWidget *parent = nullptr);

    const QString &userId() const { return m_userId; }
    bool isOwnerMode() const { return m_ownerMode; }
    const QString &subjectWord() const { return m_subjectWord; }

private:
    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    bool m_ownerMode;
    QString m_subjectWord;
};

} // namespace nestova
