#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace nestova {

class BackgroundTaskService;

// The moment composer, in its least form: the text and pictures it was opened with, editable
// text, and "Share", which hands the moment to the outbox and closes the page with true.
class CreateMomentScreen : public QWidget {
    Q_OBJECT
public:
    CreateMomentScreen(QJsonObject currentUser, QString initialText, QList<QByteArray> initialImages,
                       std::shared_ptr<BackgroundTaskService> tasks, QWidget *parent = nullptr);

    QString text() const;
    const QList<QByteArray> &images() const { return m_images; }
    QPushButton *shareButton() const { return m_share; }

    QCoro::Task<> share();

private:
    QJsonObject m_user;
    QList<QByteArray> m_images;
    std::shared_ptr<BackgroundTaskService> m_tasks;
    QPlainTextEdit *m_text;
    QLabel *m_error;
    QPushButton *m_share;
    bool m_busy = false;
};

} // namespace nestova
