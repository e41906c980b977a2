#include "app/widgets/failure_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kIconSize = 56;
constexpr int kMaxTextWidth = 440;

// The failure's icon in the theme's error colour, read when painted so that it follows a
// theme change.
class FailureIcon final : public QWidget {
public:
    explicit FailureIcon(QWidget *parent) : QWidget(parent) { setFixedSize(kIconSize, kIconSize); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(AppFonts::iconFont(kIconSize));
        painter.setPen(QColor::fromRgba(ThemeScope::of(this).scheme.error));
        painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("error_outline")));
    }
};

} // namespace

FailureView::FailureView(const QString &message, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("failureView"));
    // A centred column of at most kMaxTextWidth: the sentence fills its width and wraps in it
    // (a wrapped label aligned by its layout instead would be measured one line short).
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget(this);
    column->setMaximumWidth(kMaxTextWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addStretch();
    outer->addWidget(column, 1);
    outer->addStretch();
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(new FailureIcon(column), 0, Qt::AlignHCenter);
    m_message = new QLabel(message, column);
    m_message->setObjectName(QStringLiteral("failureMessage"));
    m_message->setProperty("textStyle", "body");
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    // Selectable, so that the sentence can be copied into a search or a support request.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message);
    m_retry = new QPushButton(QStringLiteral("Retry"), column);
    m_retry->setObjectName(QStringLiteral("failureRetry"));
    m_retry->setDefault(true);
    m_retry->setAutoDefault(true);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch();
    // The keyboard starts on "Retry": Return or Space presses it.
    setFocusProxy(m_retry);
    connect(m_retry, &QPushButton::clicked, this, &FailureView::retryRequested);
}

QString FailureView::message() const
{
    return m_message->text();
}

void FailureView::setMessage(const QString &message)
{
    m_message->setText(message);
}

} // namespace nestova
