/*
 * Puts a navigator on screen in front of a scripted backend, so that verification pages can be
 * driven without a real server. SetUp registers route handlers that read the fixture's members
 * when a request arrives, so a test changes the server's answer by assigning to requests,
 * evidence, history, notices, created or me before the fetch that should see it. Uploads are not
 * stored; they are counted and can be read back from the backend's recorded requests. The lookup
 * helpers first run the event loop and then report only widgets that are visible inside the given
 * root.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "app/services/business/accommodation_api.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

// A signed-in user with a navigator on screen, the pickers faked, and a small server of
// verification requests: `requests` are listed, `evidence` is the evidence of each request's
// detail, and every upload is recorded.
class ExpansionTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        api = std::make_shared<AccommodationApi>(); // on the fake backend's API root
        picker = std::make_shared<FakeImagePicker>();
        dialogs = std::make_shared<FakeFileDialogs>();
        // The test keeps its own pointers to the same two fakes, so setting picker->files or
        // dialogs->chosenPath decides what a page receives when it asks the registry for a picker.
        PluginRegistry::instance().provide<ImagePicker>(picker);
        PluginRegistry::instance().provide<FileDialogs>(dialogs);
        navigator.resize(900, 900);
        navigator.show();
        // The first page stays, so that every page a test opens can be popped.
        baseRoute = std::make_unique<Pending<QVariant>>(navigator.push(new QWidget));
        backend->on("GET", "/social/notifications/verification", [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"notifications", notices}});
        });
        backend->on("PUT", "/social/notifications/verification/read", FakeReply::empty(204));
        backend->on("GET", "/expansion/verification", [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"items", requests}});
        });
        // The pattern takes one path segment, so the longer evidence path does not match it. The
        // reply is the list entry with evidence and history added; an id missing from either
        // object gives an empty array, and an id missing from requests gives a 404.
        backend->onPattern("GET", QRegularExpression("^/expansion/verification/([^/]+)$"), [this](const RecordedRequest &r) {
            const QString id = r.path.section('/', -1);
            for (const QJsonValue &item : std::as_const(requests)) {
                if (item["id"].toString() == id) {
                    QJsonObject detail = item.toObject();
                    detail.insert("evidence", evidence.value(id).toArray());
                    detail.insert("history", history.value(id).toArray());
                    return FakeReply::json(detail);
                }
            }
            return FakeReply::error(404, "NOT_FOUND", "This verification request was not found.");
        });
        // Answers with created as it stands and adds nothing to requests, so a later list still
        // shows what the test assigned.
        backend->on("POST", "/expansion/verification", [this](const RecordedRequest &) {
            return FakeReply::json(created, 201);
        });
        backend->onPattern("POST", QRegularExpression("^/expansion/verification/([^/]+)/evidence$"), [this](const RecordedRequest &r) {
            // Counted before the comparison, so the first upload is attempt 1 and the default of 0
            // in failUploadAttempt matches none. With failUploadAttempt at 2, the first upload
            // gets 201, the second 409 and the third 201.
            ++uploadAttempts;
            if (failUploadAttempt == uploadAttempts)
                return FakeReply::error(409, "UPLOAD_FAILED", "The upload did not finish.");
            return FakeReply::json(QJsonObject{}, 201);
        });
        backend->on("GET", "/auth/me", [this](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"user", me}}); });
    }
    void TearDown() override
    {
        // The pages go first, and their deferred deletion is carried out at once, so that they are
        // destroyed before the base class takes down what they were using.
        navigator.popToFirst();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LiveTest::TearDown();
    }

    // Widgets added to a shown layout appear on the next turn of the event loop.
    static void showPending() { QCoreApplication::processEvents(); }
    QList<RecordedRequest> uploads() const
    {
        QList<RecordedRequest> out;
        // Selects by method and path alone, so an upload that was answered with a failure is in
        // the list too.
        for (const RecordedRequest &r : backend->requests())
            if (r.method == "POST" && r.path.endsWith("/evidence"))
                out.append(r);
        return out;
    }
    static PickedFile photo(const QString &name, int size = 64)
    {
        // The content is the letter p repeated, not a decodable picture, and nothing is written at
        // the path.
        return PickedFile{"/home/ama/Pictures/" + name, name, QByteArray(size, 'p')};
    }
    // Returns the first visible match, or null. A null name such as QString() matches by type
    // alone. Visibility is judged relative to root, so a root that is itself hidden can still be
    // searched.
    template<class W>
    W *findNamed(QWidget *root, const QString &name) const
    {
        showPending();
        for (W *w : root->findChildren<W *>(name))
            if (w->isVisibleTo(root))
                return w;
        return nullptr;
    }
    QStringList texts(QWidget *root) const
    {
        showPending();
        QStringList out;
        for (QLabel *label : root->findChildren<QLabel *>())
            if (label->isVisibleTo(root) && !label->text().isEmpty())
                out << label->text();
        return out;
    }
    QStringList buttonTexts(QWidget *root) const
    {
        showPending();
        QStringList out;
        for (QPushButton *b : root->findChildren<QPushButton *>())
            if (b->isVisibleTo(root))
                out << b->text();
        return out;
    }

    Navigator navigator;
    std::unique_ptr<Pending<QVariant>> baseRoute;
    std::shared_ptr<AccommodationApi> api;
    std::shared_ptr<FakeImagePicker> picker;
    std::shared_ptr<FakeFileDialogs> dialogs;
    QJsonArray requests;
    QJsonObject evidence; // request id → list of evidence entries
    QJsonObject history;  // request id → list of history entries
    QJsonArray notices;
    QJsonObject created{{"id", "new-1"}, {"revision", 1}, {"status", "pending"}};
    // Served under "user" by /auth/me. The accountType is what makes the verification form open as
    // the student kind.
    QJsonObject me{{"id", "u1"}, {"accountType", "student"}, {"institutionId", "uz"}, {"accountVerificationRequired", true}};
    int uploadAttempts = 0;
    int failUploadAttempt = 0; // the upload attempt (from 1) that fails
};

} // namespace nestova::test
