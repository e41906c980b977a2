#pragma once

#include <QJsonObject>
#include <QPushButton>
#include <memory>

class QLabel;

namespace nestova {

class SocialApi;


// Whether a profile has a business catalogue: `hasCatalogue` or `isProvider` true or 1, an
// `accountType` of "business" or "landlord", or `activities` holding "accommodation",
// "marketplace" or "services".
bool hasBusinessCatalogue(const QJsonObject &profile);

// The full-width button that opens a user's business catalogue: a storefront, the label and a
// chevron at its end.
class BusinessCatalogueButton : public QPushButton {
    Q_OBJECT
public:
    BusinessCatalogueButton(std::shared_ptr<SocialApi> api, QJsonObject profile, QString label, QWidget *parent = nullptr);

    const QJsonObject &profile() const { return m_profile; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_chevron;
    std::shared_ptr<SocialApi> m_api;
    QJsonObject m_profile;
};

} // namespace nestova
