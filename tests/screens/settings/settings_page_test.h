#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QTextDocument>
#include <QVariant>

#include "app/services/business/accommodation_api.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

// A signed-in session against the fake backend, and a shown navigator with a first page under
// the page a test pushes.
class SettingsPageTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        api = std::make_shared<AccommodationApi>();
        navigator.resize(700, 800);
        navigator.show();
        navigator.push(new QWidget);
    }

    // Pushes `page`; the pending result is the value the page closes with.
    template<class Page>
    Page *push(Page *page)
    {
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(page));
        QCoreApplication::processEvents();
        return page;
    }

    // The route on top, or what it holds, as a `T`; null when it is neither.
    template<class T>
    T *top() const
    {
        QWidget *route = navigator.topRoute();
        if (auto *self = qobject_cast<T *>(route))
            return self;
        return route ? route->findChild<T *>() : nullptr;
    }

    // The message of the error dialog on top, or a null string when none is open.
    QString errorDialogText() const
    {
        QWidget *top = navigator.topRoute();
        auto *label = top ? top->findChild<QLabel *>(QStringLiteral("appErrorMessage")) : nullptr;
        if (!label)
            return QString();
        // The dialog shows the message as markup of its own.
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    bool waitForErrorDialog() const
    {
        return waitUntil([this] { return !errorDialogText().isNull(); });
    }
    QString snackBarText() const { return navigator.snackBars()->currentText(); }

    std::shared_ptr<AccommodationApi> api;
    Navigator navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
};

} // namespace nestova::test
