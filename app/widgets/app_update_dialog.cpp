/*
 * Builds the update offer as a column: a title, a scrolling area with the texts and link buttons,
 * and a "Later" button when a callback was given. A click on a link button starts open() detached;
 * a false result or a caught exception ends in showLinkError(), which reveals a label built
 * hidden. "Later" and the back keys run the same callback. The dialog does not close itself: in
 * AppUpdateGate that callback leads to setShown(), which hides and deletes it.
 */
#include "app/widgets/app_update_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"
#include "engine/url_launcher.h"

namespace nestova {

AppUpdateDialog::AppUpdateDialog(AppUpdateInfo info, std::function<void()> onLater, QWidget *parent)
    : QFrame(parent), m_info(std::move(info)), m_onLater(std::move(onLater))
{
    setObjectName(QStringLiteral("appUpdateDialog"));
    setProperty("role", "dialog");
    setFixedWidth(kWidth);
    // The info parameter was moved from in the initializer list, so everything from here on reads
    // m_info.
    setAccessibleName(m_info.forceUpdate ? QStringLiteral("Update required") : QStringLiteral("Update available"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 20);
    outer->setSpacing(16);
    auto *title = new QLabel(m_info.forceUpdate ? QStringLiteral("Update required") : QStringLiteral("Update available"), this);
    title->setObjectName(QStringLiteral("updateTitle"));
    title->setProperty("role", "dialogTitle");
    outer->addWidget(title);

    // The content scrolls when long release notes do not fit.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The second selector reaches the content widget, a child of the viewport, which is itself a
    // child of the scroll area.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto addText = [&](const QString &objectName, const QString &text, int spaceBefore) {
        if (spaceBefore > 0)
            layout->addSpacing(spaceBefore);
        auto *label = new QLabel(text, content);
        label->setObjectName(objectName);
        label->setProperty("role", "dialogContent");
        label->setWordWrap(true);
        // Plain text keeps any markup in the version or release notes from being interpreted; it
        // is shown literally.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        return label;
    };
    auto *version = addText(QStringLiteral("updateVersion"), QStringLiteral("Nestova ") + m_info.version, 0);
    version->setStyleSheet(QStringLiteral("font-weight: 700;"));
    addText(QStringLiteral("updateMessage"),
            m_info.forceUpdate
                ? QStringLiteral("Update Nestova to continue.")
                : QStringLiteral("A newer version is available. Download the update to get the latest changes."),
            12);
    if (!m_info.releaseNotes.isEmpty())
        addText(QStringLiteral("updateNotes"), m_info.releaseNotes, 16);
    layout->addSpacing(12);
    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("updateLinkError"));
    m_error->setWordWrap(true);
    m_error->setProperty("textStyle", "error");
    // While hidden, the label takes no room in the layout, leaving just the two 12 pixel gaps
    // between the texts and the button.
    m_error->hide();
    layout->addWidget(m_error);
    layout->addSpacing(12);

    const bool hasStore = m_info.storeUrl.has_value();
    m_primary = new QPushButton(hasStore ? QStringLiteral("Microsoft Store") : QStringLiteral("Download update"), content);
    m_primary->setObjectName(QStringLiteral("updatePrimary"));
    m_primary->setMinimumHeight(44);
    layout->addWidget(m_primary);
    // With a store link, the primary button opens the store and a second button offers the
    // installer. Without one, the primary button opens the download itself and m_installer stays
    // null.
    const QString primaryLink = hasStore ? *m_info.storeUrl : m_info.downloadUrl;
    connect(m_primary, &QPushButton::clicked, this, [this, primaryLink] { startDetached(open(primaryLink)); });
    if (hasStore) {
        layout->addSpacing(8);
        m_installer = new QPushButton(QStringLiteral("Download Windows installer"), content);
        m_installer->setObjectName(QStringLiteral("updateInstaller"));
        m_installer->setProperty("variant", "outlined");
        m_installer->setMinimumHeight(44);
        layout->addWidget(m_installer);
        connect(m_installer, &QPushButton::clicked, this, [this] { startDetached(open(m_info.downloadUrl)); });
    }
    // The scroll area takes ownership of the content here, after its layout has been set and
    // filled.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // An empty callback means there is no way to postpone: no button is made, and laterButton()
    // returns null.
    if (m_onLater) {
        auto *actions = new QHBoxLayout;
        actions->addStretch();
        m_later = new QPushButton(QStringLiteral("Later"), this);
        m_later->setObjectName(QStringLiteral("updateLater"));
        m_later->setProperty("variant", "text");
        actions->addWidget(m_later);
        outer->addLayout(actions);
        connect(m_later, &QPushButton::clicked, this, [this] {
            // The callback may remove this dialog: run a copy.
            const std::function<void()> onLater = m_onLater;
            onLater();
        });
    }
    // Focus given to the dialog goes to the primary button. Key presses the button ignores travel
    // up through its parents to keyPressEvent().
    setFocusProxy(m_primary);
}

// The link is taken by value so that the coroutine keeps its own copy while it is suspended.
QCoro::Task<> AppUpdateDialog::open(QString link)
{
    // The dialog may be deleted while the launcher is awaited, so after that point it is reached
    // only through this guarded pointer.
    QPointer<AppUpdateDialog> self(this);
    bool opened = false;
    try {
        opened = co_await platform<UrlLauncher>().openUrl(QUrl(link));
    } catch (const std::exception &e) {
        // opened is still false here, so an exception shows the same message as a launcher that
        // reports failure.
        qCWarning(lcUi, "The update link could not be opened: %s", e.what());
    }
    // An error stays once shown: a later successful open does not clear it.
    if (!opened && self)
        self->showLinkError();
}

void AppUpdateDialog::showLinkError()
{
    m_linkError = QString::fromUtf8(kLinkError);
    m_error->setText(*m_linkError);
    m_error->show();
}

void AppUpdateDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        // A back action puts off an optional update; a forced one cannot be closed.
        if (m_onLater) {
            const std::function<void()> onLater = m_onLater;
            onLater();
        }
        // Accepting the key in both cases keeps it from reaching the parent widgets, even when a
        // forced update ignores it. After the callback only the event is touched, since the dialog
        // may be gone by then.
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace nestova
