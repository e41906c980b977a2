#pragma once

#include <QSize>
#include <QWidget>

#include "app/widgets/loading_skeleton.h"

class QPushButton;
class QVBoxLayout;

namespace nestova {

// The loading and failed states of a preview inside a message or a card (a voice note, a poll,
// a shared listing or reel), where a screen's page-sized placeholder and failure box do not fit:
// a small placeholder in the form of what comes while it loads, and, when that failed, one text
// button in the preview's own words ("Retry audio", the failure's sentence) that asks again.
// The preview shows its content in place of it once loaded.
class InlineLoadState : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, failed };

    // Loading, with a placeholder of `count` items of `layout`.
    InlineLoadState(SkeletonLayout layout, int count, QWidget *parent = nullptr);

    // The placeholder in a box of `size`, centred in it from top to bottom; a side of 0 is left
    // to the layout (the preview's width, the placeholder's height).
    void setPlaceholderBox(QSize size);
    // The words of the button, which it also reads out.
    void setRetryText(const QString &text);
    // Where the button sits across the preview (the whole width unless set).
    void setRetryAlignment(Qt::Alignment alignment);

    State state() const { return m_state; }
    void showLoading();
    void showFailed();

    // The placeholder's box, shown while loading.
    QWidget *placeholder() const { return m_placeholder; }
    LoadingSkeleton *skeleton() const { return m_skeleton; }
    // The button shown after a failure; a press emits retryRequested.
    QPushButton *retryButton() const { return m_retry; }

Q_SIGNALS:
    void retryRequested();

private:
    void sync();

    State m_state = State::loading;
    QVBoxLayout *m_column;
    QWidget *m_placeholder;
    LoadingSkeleton *m_skeleton;
    QPushButton *m_retry;
};

} // namespace nestova
