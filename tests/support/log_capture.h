#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace nestova::test {

// Collects every Qt log line while it lives (one at a time), and still prints them.
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QList<Line> &lines() const { return m_lines; }
    // The texts of the lines in `category`, in order.
    QStringList texts(const QString &category) const;
    // True when any line, of any category, contains `text`.
    bool anyContains(const QString &text) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QList<Line> m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace nestova::test
