/*
 * Swaps a skeleton and a retry button in one column. `showLoading` and `showFailed` only record
 * the state, and `sync` turns it into what is visible; a press on the button is passed on as a
 * signal and leaves the state alone, so the owner calls `showLoading` when it asks again.
 */
#include "app/widgets/inline_load_state.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace nestova {

InlineLoadState::InlineLoadState(SkeletonLayout layout, int count, QWidget *parent) : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName(QStringLiteral("inlinePlaceholder"));
    auto *box = new QVBoxLayout(m_placeholder);
    box->setContentsMargins(0, 0, 0, 0);
    m_skeleton = new LoadingSkeleton(layout, count, m_placeholder);
    box->addWidget(m_skeleton);
    m_column->addWidget(m_placeholder);

    m_retry = new QPushButton(this);
    m_retry->setObjectName(QStringLiteral("inlineRetry"));
    m_retry->setProperty("variant", "text");
    connect(m_retry, &QPushButton::clicked, this, &InlineLoadState::retryRequested);
    m_column->addWidget(m_retry);
    // Applies the initial loading state; without it the button would appear beside the skeleton.
    sync();
}

void InlineLoadState::setPlaceholderBox(QSize size)
{
    // A side of 0 is skipped, not reset: a width fixed by an earlier call stays fixed.
    if (size.width() > 0)
        m_placeholder->setFixedWidth(size.width());
    if (size.height() > 0)
        m_placeholder->setFixedHeight(size.height());
    // Only the vertical place is given, so the skeleton still fills the box from side to side.
    m_placeholder->layout()->setAlignment(m_skeleton, Qt::AlignVCenter);
    // A box narrower than the preview starts at its left edge.
    if (size.width() > 0)
        m_column->setAlignment(m_placeholder, Qt::AlignLeft | Qt::AlignTop);
}

void InlineLoadState::setRetryText(const QString &text)
{
    m_retry->setText(text);
    m_retry->setAccessibleName(text);
}

void InlineLoadState::setRetryAlignment(Qt::Alignment alignment)
{
    m_column->setAlignment(m_retry, alignment);
}

void InlineLoadState::showLoading()
{
    m_state = State::loading;
    sync();
}

void InlineLoadState::showFailed()
{
    m_state = State::failed;
    sync();
}

void InlineLoadState::sync()
{
    // The two conditions exclude each other, so one of the widgets is shown at a time.
    m_placeholder->setVisible(m_state == State::loading);
    m_retry->setVisible(m_state == State::failed);
}

} // namespace nestova
