#include "app/screens/moments/create_moment_screen.h"

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/services/data/background_task_service.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/centred_column.h"
#include "engine/app_bar.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

CreateMomentScreen::CreateMomentScreen(QJsonObject currentUser, QString initialText, QList<QByteArray> initialImages,
                                       std::shared_ptr<BackgroundTaskService> tasks, QWidget *parent)
    : QWidget(parent), m_user(std::move(currentUser)), m_images(std::move(initialImages)), m_tasks(std::move(tasks))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(560, &column);
    auto *scaffold = new AppScaffold(body, this);
    auto *bar = new AppBar(QStringLiteral("New moment"));
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    if (!m_images.isEmpty()) {
        auto *picture = new QLabel;
        picture->setAlignment(Qt::AlignCenter);
        QImage image = QImage::fromData(m_images.first());
        if (!image.isNull())
            picture->setPixmap(QPixmap::fromImage(image.scaled(320, 420, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        column->addWidget(picture);
    }
    m_text = new QPlainTextEdit(initialText);
    m_text->setAccessibleName(QStringLiteral("Moment text"));
    m_text->setMaximumHeight(140);
    column->addWidget(m_text);
    m_error = new QLabel;
    m_error->setWordWrap(true);
    m_error->setProperty("textStyle", "error");
    m_error->hide();
    column->addWidget(m_error);
    m_share = new QPushButton(QStringLiteral("Share"));
    connect(m_share, &QPushButton::clicked, this, [this] { startDetached(share()); });
    column->addWidget(m_share);
    column->addStretch(1);
}

QString CreateMomentScreen::text() const
{
    return m_text->toPlainText();
}

QCoro::Task<> CreateMomentScreen::share()
{
    if (m_busy || !m_tasks)
        co_return;
    m_busy = true;
    m_share->setEnabled(false);
    m_error->hide();
    QPointer self(this);
    auto tasks = m_tasks;
    QList<QVariantMap> photos;
    for (const QByteArray &bytes : m_images)
        photos.append(QVariantMap{{QStringLiteral("bytes"), bytes}});
    const QString text = m_text->toPlainText().trimmed();
    const QString userId = m_user.value(QStringLiteral("id")).toString();
    std::exception_ptr failure;
    try {
        co_await tasks->createMoment(photos, std::nullopt, std::nullopt, text, userId);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    m_busy = false;
    m_share->setEnabled(true);
    if (failure) {
        m_error->setText(chatFailureDetails(failure));
        m_error->show();
        co_return;
    }
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, true);
}

} // namespace nestova
