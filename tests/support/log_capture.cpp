/*
 * Puts itself in front of Qt's message handler to keep a copy of each log line. The handler is a
 * plain function, so it finds the living capture through a file-level pointer, stores the line and
 * passes it on to the handler installed before, which the destructor puts back.
 */
#include "tests/support/log_capture.h"

#include <QStringList>

namespace nestova::test {

namespace {
LogCapture *g_capture = nullptr;
} // namespace

LogCapture::LogCapture()
{
    // A second capture would take over the pointer and clear it for both when destroyed.
    Q_ASSERT(!g_capture);
    g_capture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (!g_capture)
        return;
    g_capture->m_lines.append({type, QString::fromLatin1(context.category ? context.category : ""), text});
    if (g_capture->m_previous)
        g_capture->m_previous(type, context, text);
}

QStringList LogCapture::texts(const QString &category) const
{
    QStringList result;
    for (const Line &line : m_lines)
        if (line.category == category)
            result << line.text;
    return result;
}

bool LogCapture::anyContains(const QString &text) const
{
    for (const Line &line : m_lines)
        if (line.text.contains(text))
            return true;
    return false;
}

} // namespace nestova::test
