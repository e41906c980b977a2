/*
 * Builds a small dialog from two labels and two text buttons, and lets the navigator found from
 * the dialog itself do the rest. Close pops the dialog's own route, while the licences button
 * pushes a further page on that navigator and leaves the dialog's route in place. Callers go
 * through show(), whose coroutine stays suspended until the dialog's task has finished.
 */
#include "app/screens/settings/about_nestova_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/settings/licence_page.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

AboutNestovaDialog::AboutNestovaDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutNestovaDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    m_title = new QLabel(kApplicationName, this);
    m_title->setObjectName(QStringLiteral("aboutTitle"));
    m_title->setProperty("role", "dialogTitle");
    layout->addWidget(m_title);
    m_text = new QLabel(kText, this);
    m_text->setObjectName(QStringLiteral("aboutText"));
    m_text->setProperty("role", "dialogContent");
    // As plain text the newline inside kText breaks the line; read as rich text it would collapse
    // into a space.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // Wrapped text has no natural width of its own, so these bounds keep the dialog between a
    // narrow column and one overlong line.
    m_text->setMinimumWidth(320);
    m_text->setMaximumWidth(420);
    layout->addWidget(m_text);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_licences = new QPushButton(QStringLiteral("View licenses"), this);
    m_licences->setObjectName(QStringLiteral("viewLicences"));
    m_licences->setProperty("variant", "text");
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("closeAbout"));
    m_close->setProperty("variant", "text");
    m_close->setDefault(true);
    buttons->addWidget(m_licences);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    // The coroutine lambda captures nothing and takes the navigator as a parameter: parameters are
    // kept in the coroutine's frame, whereas captures would vanish with the temporary lambda.
    connect(m_licences, &QPushButton::clicked, this, [this] {
        Navigator *navigator = Navigator::of(this);
        if (!navigator)
            return;
        // The licence page shows the application's name and no version, like this dialog.
        startDetached([](QPointer<Navigator> on) -> QCoro::Task<> {
            // Reads null when the navigator was destroyed before this body ran.
            if (!on)
                co_return;
            auto pushing = on->push(new LicencePage(kApplicationName), QStringLiteral("LicencePage"));
            co_await std::move(pushing);
        }(QPointer<Navigator>(navigator)));
    });
}

QCoro::Task<> AboutNestovaDialog::show(const QWidget *context)
{
    auto showing = showDialog(context, new AboutNestovaDialog);
    co_await std::move(showing);
}

} // namespace nestova
