/*
 * Switches one screen area between four views that share a vertical layout: placeholder, content,
 * failure and empty text. The show methods prepare their view and then call setState(), the one
 * place that assigns m_state, sets which view is visible and emits stateChanged. With kept
 * content, showLoading() and a boxed showFailure() return before setState(), so the state stays
 * content or empty during a reload. bind() drives the same methods from a PagedLoader's signals,
 * while reload() runs the function given to setLoader().
 */
#include "app/widgets/screen_base.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include "app/utils/failure_details.h"
#include "app/utils/paged_loader.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"

namespace nestova {

ScreenBase::ScreenBase(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("screenBase"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Comes before showLoading(), because setState() uses m_failure without a null check. The
    // state already starts as loading, so no stateChanged is emitted here.
    setFailureForm(FailureView::Form::page);
    showLoading();
}

ScreenBase::~ScreenBase() = default;

void ScreenBase::setSkeleton(SkeletonLayout layout, int count, bool centred)
{
    m_skeletonLayout = layout;
    m_skeletonCount = count;
    m_skeletonCentred = centred;
    if (m_skeleton) {
        // Shown already: in the new form at once.
        delete m_skeleton.data();
        if (m_state == State::loading)
            showLoading();
    }
}

void ScreenBase::setSkeletonMaxWidth(int maxWidth)
{
    m_skeletonMaxWidth = maxWidth;
    if (m_skeleton) {
        // The width is applied only when a placeholder is built, so one already shown has to be
        // replaced.
        delete m_skeleton.data();
        if (m_state == State::loading)
            showLoading();
    }
}

void ScreenBase::setFailureForm(FailureView::Form form)
{
    // The sentence carries over to the new view, so changing the form during a failure keeps its
    // words. Pointers taken from failureView() earlier are no longer valid.
    const QString message = m_failure ? m_failure->message() : QString();
    // Set while the screen is put together, never from the view's own signal: deleted at once.
    delete m_failure;
    m_failure = new FailureView(form, message, this);
    m_failure->setVisible(m_state == State::failure);
    m_layout->addWidget(m_failure);
    connect(m_failure, &FailureView::retryRequested, this, [this] {
        reload();
        Q_EMIT retryRequested();
    });
}

void ScreenBase::setLoader(std::function<QCoro::Task<>()> loader)
{
    m_loader = std::move(loader);
}

void ScreenBase::reload()
{
    if (!m_loader)
        return;
    startDetached(m_loader(), [](std::exception_ptr failure) {
        qCWarning(lcUi).noquote() << "a screen's load failed:" << chatFailureDetails(failure);
    });
}

// True only while there is something to keep on screen. After a full-page failure it is false, so
// a retry shows the placeholder even with keeping turned on.
bool ScreenBase::showsKept() const
{
    return m_keepContent && ((m_state == State::content && m_content) || m_state == State::empty);
}

void ScreenBase::showLoading()
{
    // A failure box from an earlier reload also stays up, as only setState() hides it.
    if (showsKept())
        return; // the content stays until the answer replaces it
    if (!m_skeleton) {
        m_skeleton = m_skeletonCentred ? LoadingSkeleton::centred(m_skeletonLayout, m_skeletonCount)
                                       : new LoadingSkeleton(m_skeletonLayout, m_skeletonCount);
        m_skeleton->setParent(this);
        m_layout->insertWidget(0, m_skeleton);
        if (m_skeletonMaxWidth > 0) {
            // A centred placeholder is a wrapper around the shapes, and the limit must go to the
            // shapes inside it. Otherwise the placeholder is the shapes, and its parent is this
            // screen, which is why it is inserted into the layout first.
            auto *shapes = m_skeletonCentred ? m_skeleton->findChild<LoadingSkeleton *>() : m_skeleton.data();
            shapes->setMaximumWidth(m_skeletonMaxWidth);
            shapes->parentWidget()->layout()->setAlignment(shapes, Qt::AlignHCenter);
        }
    }
    setState(State::loading);
}

void ScreenBase::showContent(QWidget *content)
{
    // The old content vanishes at once but is deleted from the event loop, so a call from one of
    // its own signals can still return into it. Passing the same widget again keeps it.
    if (m_content && m_content != content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content && content->parentWidget() != this) {
        content->setParent(this);
        m_layout->addWidget(content);
    } else if (content && m_layout->indexOf(content) < 0) {
        m_layout->addWidget(content);
    }
    setState(State::content);
}

void ScreenBase::showFailure(const QString &message)
{
    // The state does not change on this path, so no stateChanged is emitted. The box is made once
    // and reused with a new message by later failures.
    if (m_failureAsBox && showsKept()) {
        if (!m_failureBox) {
            m_failureBox = new FailureView(FailureView::Form::box, message, this);
            m_layout->insertWidget(0, m_failureBox);
            connect(m_failureBox, &FailureView::retryRequested, this, [this] {
                reload();
                Q_EMIT retryRequested();
            });
        }
        m_failureBox->setMessage(message);
        m_failureBox->show();
        return;
    }
    m_failure->setMessage(message);
    setState(State::failure);
}

bool ScreenBase::isFailureBoxShown() const
{
    // isHidden() reflects the box's own hide and show calls, so the answer holds even while the
    // whole screen is not on display.
    return m_failureBox && !m_failureBox->isHidden();
}

void ScreenBase::setEmptyText(const QString &text)
{
    m_emptyText = text;
    if (m_empty)
        m_empty->setText(text);
}

QWidget *ScreenBase::shownView()
{
    switch (m_state) {
    case State::loading:
        return m_skeleton;
    case State::content:
        return m_content;
    case State::failure:
        return m_failure;
    case State::empty:
        return emptyView();
    }
    return nullptr;
}

// Made on first request with the text stored by setEmptyText(). Asking for it early, to style it
// for example, does not show it, since its visibility follows the state.
QLabel *ScreenBase::emptyView()
{
    if (!m_empty) {
        m_empty = new QLabel(m_emptyText, this);
        m_empty->setObjectName(QStringLiteral("screenEmpty"));
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setWordWrap(true);
        m_empty->setTextFormat(Qt::PlainText);
        m_empty->setVisible(m_state == State::empty);
        m_layout->addWidget(m_empty);
    }
    return m_empty;
}

void ScreenBase::showEmpty()
{
    // The label must exist before setState(), which shows it only if it is there.
    emptyView();
    setState(State::empty);
}

// Does not set the function "Retry" runs; that still needs setLoader() or a listener on
// retryRequested. failureText is called unchecked, so it must not be empty.
void ScreenBase::bind(PagedLoader *loader, QWidget *content, std::function<QString(std::exception_ptr)> failureText)
{
    QPointer<QWidget> shown(content);
    // The new widget does not become m_content yet, so content already on screen stays until
    // showContent() swaps the two.
    if (content && content != m_content) {
        // Held hidden until the first page lands.
        content->hide();
        content->setParent(this);
        m_layout->addWidget(content);
    }
    connect(loader, &PagedLoader::started, this, [this](bool first) {
        if (first)
            showLoading();
    });
    connect(loader, &PagedLoader::landed, this, [this, loader, shown] {
        if (loader->items().isEmpty())
            showEmpty();
        else
            showContent(shown);
    });
    connect(loader, &PagedLoader::failed, this, [this, loader, failureText = std::move(failureText)](bool first) {
        if (first)
            showFailure(failureText(loader->failure()));
    });
}

void ScreenBase::setState(State state)
{
    // The placeholder pulses while it lives: it goes as soon as something else is shown.
    if (state != State::loading && m_skeleton)
        delete m_skeleton.data();
    if (m_skeleton)
        m_skeleton->setVisible(state == State::loading);
    if (m_content)
        m_content->setVisible(state == State::content);
    m_failure->setVisible(state == State::failure);
    if (m_empty)
        m_empty->setVisible(state == State::empty);
    // A failure box belongs to the content it was shown over: what replaces that content clears it.
    if (m_failureBox)
        m_failureBox->hide();
    // Visibility is applied even when the state is the same, so content that replaces other
    // content appears, but the signal is sent only for a real change. m_state is set first, so
    // listeners read the new state.
    const bool changed = state != m_state;
    m_state = state;
    if (changed)
        Q_EMIT stateChanged(state);
}

} // namespace nestova
