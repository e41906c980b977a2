/*
 * Photographs the verification, explore and creator studio pages, once in the light theme and once
 * in the dark. A single test walks through the states by rewriting the fixture's requests and
 * evidence and then opening a new page, because a page shows what it fetched when it was opened.
 * After each state shoot() saves the picture and checks the page background in it. The light pass
 * stores one colour per picture name and the dark pass compares against it, so light has to run
 * first and both passes must use the same names.
 */
#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPainter>

#include "app/screens/expansion/account_verification_screen.h"
#include "app/screens/expansion/creator_studio_screen.h"
#include "app/screens/expansion/explore_screen.h"
#include "app/screens/expansion/verification_screen.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/expansion/expansion_fixture.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Returns an encoded JPEG that can really be decoded, unlike the repeated bytes of the fixture's
// photo(), so a picked file has a picture to show. The label tells the pictures apart in the saved
// screenshots.
QByteArray cardPhoto(const QString &label, QColor colour)
{
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, label);
    // The painter has to let go of the image before it is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

class ExpansionScreenshotsTest : public ExpansionTest {
protected:
    // Saves the navigator as it is now and checks the margin colour twice: against the theme the
    // page reports, and, in the dark pass, against the light picture of the same name. An ASSERT
    // in here leaves only this function, so the calling test goes on with its next picture.
    void shoot(QWidget *page, const QString &name, const QString &theme)
    {
        // Widgets that the page has already replaced may still be waiting for deletion; they must
        // not appear in the picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QString path = saveScreenshot(&navigator, QStringLiteral("expansion_%1_%2").arg(name, theme), QSize(1000, 820));
        ASSERT_FALSE(path.isEmpty()) << name.toStdString();
        // Beside the centred column, at the foot of the page, lies the theme's page background;
        // it differs between the light and the dark shot of the same page.
        const QImage shot(path);
        // Four pixels in from the left and bottom edges: in a picture 820 pixels high this is the
        // point (4, 816).
        const QColor margin = shot.pixelColor(4, shot.height() - 4);
        EXPECT_TRUE(nearColour(margin, QColor::fromRgba(ThemeScope::of(page).scaffoldBackground))) << name.toStdString() << " " << theme.toStdString();
        if (theme == QLatin1String("light"))
            lightMargins.insert(name, margin);
        else
            EXPECT_FALSE(nearColour(margin, lightMargins.value(name), 24)) << name.toStdString();
    }
    template<class P>
    P *push(P *page)
    {
        // The pending result is kept in a member, so it is still alive when TearDown pops the page
        // it belongs to.
        pushed.append(std::make_shared<Pending<QVariant>>(navigator.push(page)));
        return page;
    }

    QList<std::shared_ptr<Pending<QVariant>>> pushed;
    // Picture name without the theme, to the margin colour of its light shot. A name with no light
    // shot would yield an invalid colour, and the dark comparison would mean nothing.
    QHash<QString, QColor> lightMargins;
};

} // namespace

TEST_F(ExpansionScreenshotsTest, VerificationFlowListDetailAndExplore)
{
    // The order matters: the dark pass compares with what the light pass stored.
    for (const char *themeId : {"light", "dark"}) {
        const QString theme = QString::fromLatin1(themeId);
        useCatalogueTheme(theme);

        // 1. A student starting out.
        requests = {};
        auto *form = push(new AccountVerificationScreen(api, me));
        // The push returns before the requests have been answered, so the picture has to wait for
        // the load to end.
        ASSERT_TRUE(waitUntil([&] { return !form->isLoading(); }));
        shoot(form, "1_student_start", theme);

        // 2. Front uploaded earlier, back picked now.
        navigator.popToFirst();
        // The request has to be in place before the form is built, as the form loads it on
        // opening. A null target_id marks a request for the account itself and not for a listing
        // or store.
        requests = {QJsonObject{{"id", "r1"}, {"kind", "student"}, {"status", "pending"}, {"revision", 1}, {"target_id", QJsonValue::Null}}};
        evidence["r1"] = QJsonArray{QJsonObject{{"revision", 1}, {"document_side", "front"}, {"file_name", "front.jpg"}}};
        form = push(new AccountVerificationScreen(api, me));
        ASSERT_TRUE(waitUntil([&] { return !form->isLoading(); }));
        // The file must be waiting in the fake picker before pick() asks for it.
        picker->files = {PickedFile{"/p/back.jpg", "back.jpg", cardPhoto("BACK OF ID", QColor(40, 90, 160))}};
        runSync(form->pick(true, QString("back")));
        shoot(form, "2_student_back_picked", theme);

        // 3. Submitted: under review.
        runSync(form->submit());
        navigator.popToFirst();
        // The fixture's upload route answers 201 but leaves evidence alone, so the back uploaded
        // by submit() is added by hand for the next form to find.
        evidence["r1"] = QJsonArray{QJsonObject{{"revision", 1}, {"document_side", "front"}, {"file_name", "front.jpg"}},
                                    QJsonObject{{"revision", 1}, {"document_side", "back"}, {"file_name", "back.jpg"}}};
        // Both callbacks finish at once. The co_return is what turns an otherwise empty lambda
        // into a coroutine.
        form = push(new AccountVerificationScreen(api, me, []() -> QCoro::Task<> { co_return; }, []() -> QCoro::Task<> { co_return; }));
        ASSERT_TRUE(waitUntil([&] { return !form->isLoading(); }));
        runSync(form->checkStatus());
        shoot(form, "3_under_review", theme);
        navigator.popToFirst();

        // 4. A business asked for more information, with a refused file.
        QJsonObject business = me;
        business["accountType"] = "business";
        requests = {QJsonObject{{"id", "b1"}, {"kind", "business"}, {"status", "needs_info"}, {"revision", 1},
                                {"target_id", QJsonValue::Null}, {"decision_note", "The invoice is cut off. Please upload the whole page."}}};
        form = push(new AccountVerificationScreen(api, business));
        ASSERT_TRUE(waitUntil([&] { return !form->isLoading(); }));
        picker->files = {PickedFile{"/p/invoice.jpg", "invoice.jpg", cardPhoto("INVOICE", QColor(150, 110, 40))}};
        runSync(form->pick(true));
        // 5 × 1024 × 1024 is 5,242,880, so this file is one byte over 5 MiB and is the one
        // refused. The invoice picked before it stays well below.
        picker->files = {PickedFile{"/p/huge.jpg", "huge.jpg", QByteArray(5'242'881, 'x')}};
        runSync(form->pick(true));
        // Pops only when a dialog really is on top; otherwise the pop would take away the form
        // that is about to be photographed.
        if (navigator.topRouteKind() == Navigator::RouteKind::Dialog)
            navigator.pop(); // the error dialog
        shoot(form, "4_business_needs_info", theme);
        navigator.popToFirst();

        // The list and two details.
        requests = {QJsonObject{{"id", "r1"}, {"kind", "student"}, {"status", "pending"}, {"revision", 2}, {"target_id", QJsonValue::Null},
                                {"statement", "Please review the attached student id for my Nestova account."}},
                    QJsonObject{{"id", "r0"}, {"kind", "student"}, {"status", "needs_info"}, {"revision", 1}, {"target_id", QJsonValue::Null},
                                {"statement", "Please review the attached student id for my Nestova account."},
                                {"decision_note", "The back of the card is blurred."}},
                    QJsonObject{{"id", "s9"}, {"kind", "landlord"}, {"status", "approved"}, {"revision", 1}, {"target_id", "stay-1"},
                                {"statement", "Please review the attached proof of residence for my Nestova account."}}};
        // Evidence and history are looked up by request id when a detail is fetched. The approved
        // request s9 has neither, since only its row in the list is shown.
        evidence["r1"] = QJsonArray{QJsonObject{{"revision", 2}, {"document_side", "front"}, {"file_name", "front.jpg"}, {"purge_after", "2026-03-15T10:00:00"}},
                                    QJsonObject{{"revision", 2}, {"document_side", "back"}, {"file_name", "back.jpg"}, {"purge_after", "2026-03-15T10:05:00"}}};
        history["r1"] = QJsonArray{QJsonObject{{"action", "submitted"}, {"created_at", "2025-12-14T09:12:00"}},
                                   QJsonObject{{"action", "evidence_uploaded"}, {"created_at", "2025-12-15T10:05:00"}}};
        evidence["r0"] = QJsonArray{QJsonObject{{"revision", 1}, {"document_side", "back"}, {"file_name", "IMG_2207.jpg"}, {"purge_after", "2026-02-01T08:00:00"}}};
        history["r0"] = QJsonArray{QJsonObject{{"action", "submitted"}, {"created_at", "2025-11-01T08:00:00"}},
                                   QJsonObject{{"action", "needs_info"}, {"created_at", "2025-11-03T16:40:00"}}};
        // The list stays on the navigator beneath both details, which are pushed and popped above
        // it one after the other.
        auto *list = push(new VerificationScreen(api));
        ASSERT_TRUE(waitUntil([&] { return list->document().has_value(); }));
        shoot(list, "5_requests", theme);
        auto *pending = push(new VerificationDetail(api, "r1"));
        ASSERT_TRUE(waitUntil([&] { return pending->document().has_value(); }));
        shoot(pending, "6_detail_pending", theme);
        navigator.pop();
        auto *asked = push(new VerificationDetail(api, "r0"));
        ASSERT_TRUE(waitUntil([&] { return asked->document().has_value(); }));
        shoot(asked, "7_detail_needs_info", theme);
        navigator.pop();
        // The pop before this one removed the second detail; this one removes the list.
        navigator.pop();

        auto *explore = push(new ExploreScreen(api));
        shoot(explore, "8_explore", theme);
        {
            // The tile is filled with the theme's low surface container, clear of its border and texts.
            QWidget *tile = explore->grid()->tiles().value(0);
            // value(0) gives null for an empty grid, and the tile's size is read just below.
            ASSERT_NE(tile, nullptr);
            EXPECT_TRUE(nearColour(drawnColour(&navigator, tile, QPoint(tile->width() - 4, tile->height() / 2)),
                                   QColor::fromRgba(ThemeScope::of(tile).scheme.surfaceContainerLow)))
                << theme.toStdString();
        }
        // Opened on top of Explore, hence the two pops that follow.
        auto *studio = push(new CreatorStudioScreen);
        shoot(studio, "9_creator_studio", theme);
        navigator.pop();
        navigator.pop();
        // Finishes off the popped pages before the next pass changes the theme.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The loop ends in the dark theme, so the light one is put back before the test finishes.
    useCatalogueTheme(QStringLiteral("light"));
}
