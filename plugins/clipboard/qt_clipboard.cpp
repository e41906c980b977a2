/*
 * Passes text to and from the clipboard of the running QGuiApplication, which must exist before
 * either method is called; QtClipboard keeps no text itself.
 */
#include "plugins/clipboard/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace nestova {

void QtClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString QtClipboard::text() const
{
    return QGuiApplication::clipboard()->text();
}

void registerClipboardPlugin(PluginRegistrar &registrar)
{
    registrar.provide<Clipboard>(std::make_shared<QtClipboard>());
}

} // namespace nestova
