/*
 * Hands a link to the platform's launcher and turns both a false result and an exception into a
 * log entry, a message and the result false.
 */
#include "app/widgets/external_link.h"

#include <QPointer>
#include <QWidget>

#include "app/widgets/item_snack_bar.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "engine/url_launcher.h"

namespace nestova {

QCoro::Task<bool> openExternalLink(const QWidget *asker, QUrl url)
{
    // The asking widget may be destroyed during the wait; the guarded pointer then reads null and
    // the message is skipped.
    QPointer<const QWidget> context(asker);
    bool opened = false;
    bool failed = false;
    try {
        opened = co_await platform<UrlLauncher>().openUrl(url);
    } catch (const std::exception &e) {
        qCWarning(lcUi, "A link could not be opened: %s", e.what());
        failed = true;
    }
    if (opened && !failed)
        co_return true;
    if (!failed)
        qCInfo(lcUi) << "no app opened a link";
    if (context && Navigator::isShown(context))
        showSnackBar(context, itemSnackBar(failed ? kLinkFailedText : kNoAppForLinkText));
    co_return false;
}

} // namespace nestova
