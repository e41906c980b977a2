#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/provider/provider_ratings_panel.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

// A review as the ratings routes send it.
inline QJsonObject reviewJson(const QString &id, int stars, const QString &username = QStringLiteral("rudo"),
                              const QString &review = QStringLiteral("Lovely place."))
{
    return QJsonObject{{"id", id},       {"stars", stars},
                       {"review", review}, {"username", username},
                       {"updatedAt", "2026-01-05T12:00:00Z"}};
}

// A ratings page: the summary of `count` ratings averaging `average`, the reviews and a cursor.
inline QJsonObject ratingsPageJson(double average, int count, const QList<QJsonObject> &reviews,
                                   const QJsonValue &nextCursor = QJsonValue::Null, bool canRate = true,
                                   const QJsonValue &myRating = QJsonValue::Null)
{
    QJsonArray list;
    for (const QJsonObject &review : reviews)
        list.append(review);
    return QJsonObject{{"average", average},   {"count", count},       {"distribution", QJsonObject{{"5", count}}},
                       {"ratings", list},      {"myRating", myRating}, {"canRate", canRate},
                       {"nextCursor", nextCursor}};
}

// A signed-in session on the fake backend, and a shown navigator whose page holds what a test
// puts on it (so that dialogs and snack bars have somewhere to show).
class RatingsFixture : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        installSocialRoutes(*backend);
        navigator.resize(900, 900);
        navigator.show();
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        while (navigator.canPop())
            navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    std::shared_ptr<SocialApi> social() const { return std::make_shared<SocialApi>(std::make_shared<AccommodationApi>()); }

    // Pushes a page holding `view` and returns the view.
    template<class View>
    View *show(View *view)
    {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(view);
        layout->addStretch(1);
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("RatingsHost"))));
        QCoreApplication::processEvents();
        return view;
    }

    QString snack() const { return navigator.snackBars()->isShowing() ? navigator.snackBars()->currentText() : QString(); }

    // The rating dialog on top, or null.
    ProviderRatingDialog *dialog() const
    {
        QWidget *top = navigator.topRoute();
        if (!top)
            return nullptr;
        if (auto *found = qobject_cast<ProviderRatingDialog *>(top))
            return found;
        return top->findChild<ProviderRatingDialog *>();
    }

    // Presses the button of the confirmation on top whose text is `text`.
    bool pressInTop(const QString &text)
    {
        QWidget *top = navigator.topRoute();
        if (!top)
            return false;
        for (QPushButton *button : top->findChildren<QPushButton *>())
            if (button->text() == text) {
                button->click();
                return true;
            }
        return false;
    }

    Navigator navigator;
    std::vector<std::unique_ptr<Pending<QVariant>>> pages;
};

} // namespace nestova::test
