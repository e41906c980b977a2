#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

#include "app/widgets/failure_view.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/async/generation.h"

class QLabel;
class QVBoxLayout;

namespace nestova {

class PagedLoader;

// The answer of one guarded load: `current` is false when a newer load started meanwhile or
// the screen is gone, and then the answer is dropped unread.
template<class T>
struct LoadAnswer {
    bool current = false;
    std::optional<T> value;
    std::exception_ptr failure;
};

template<>
struct LoadAnswer<void> {
    bool current = false;
    std::exception_ptr failure;
};

// The body every screen builds on: it shows one of loading (a placeholder in the form of the
// content to come), the content, the empty text, or a failure with its sentence and "Retry".
// Every load goes through guard(), which takes a ticket of the screen's Generation, so an older
// answer never lands after a newer one, or through a PagedLoader bound with bind(). "Retry" runs
// the loader again.
class ScreenBase : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, content, failure, empty };

    explicit ScreenBase(QWidget *parent = nullptr);
    ~ScreenBase() override;

    // The placeholder while loading: `count` items of `layout` (four list items unless set);
    // `centred` fills the space and centres the placeholder from top to bottom.
    void setSkeleton(SkeletonLayout layout, int count, bool centred = false);
    // The placeholder at most `maxWidth` wide and centred across (the column of a form page);
    // 0, the default, spans the whole width.
    void setSkeletonMaxWidth(int maxWidth);
    // What a failure looks like (the page form unless set); the view is made anew, so set its
    // words and actions after this.
    void setFailureForm(FailureView::Form form);
    FailureView *failureView() const { return m_failure; }

    // What "Retry" and reload() run: the screen's own load.
    void setLoader(std::function<QCoro::Task<>()> loader);
    // Runs the loader (without waiting for it); a failure it throws is logged.
    void reload();

    void showLoading();
    // Shows `content`, which the base takes; the content shown before is deleted.
    void showContent(QWidget *content);
    // Shows the failure in place of the content; with the content kept (below), over content
    // already shown it shows as a box above it instead.
    void showFailure(const QString &message);

    // What shows when a load finds nothing (a centred, wrapping line of plain text).
    void setEmptyText(const QString &text);
    QLabel *emptyView();
    void showEmpty();

    // A reload leaves the content (or the empty text) shown instead of the placeholder, and
    // its failure shows as a box above it (the settings list, a page of posts), or, where the
    // screen's failure takes the page (`failureAsBox` false), in place of it.
    void setKeepContentWhileReloading(bool keep, bool failureAsBox = true)
    {
        m_keepContent = keep;
        m_failureAsBox = failureAsBox;
    }
    // The box of a failure above kept content: null until the first one.
    FailureView *failureBox() const { return m_failureBox; }
    bool isFailureBoxShown() const;

    // Shows what `loader` brings: the placeholder while its first page loads (unless content is
    // kept), `content` once items land, the empty text when none did, and the failure of a first
    // page in the words of `failureText`. A next page's failure is the list's own to show.
    void bind(PagedLoader *loader, QWidget *content, std::function<QString(std::exception_ptr)> failureText);

    State state() const { return m_state; }
    QWidget *content() const { return m_content; }
    QWidget *skeleton() const { return m_skeleton; }
    // The view the state shows now: the placeholder, the content, the failure or the empty text.
    QWidget *shownView();

    // Awaits `work` under a new ticket. Take the task into a named local first:
    //     auto pending = m_base->guard(api->blockedUsers());
    //     const LoadAnswer<QList<QJsonObject>> answer = co_await std::move(pending);
    //     if (!self || !answer.current) co_return;
    template<class T>
    QCoro::Task<LoadAnswer<T>> guard(QCoro::Task<T> work);

    // The ticket of the latest load (0: none yet).
    quint64 latestLoad() const { return m_loads.current(); }
    // A ticket for a load that does not go through guard(); check it with isCurrent().
    quint64 nextLoad() { return m_loads.next(); }
    bool isCurrent(quint64 ticket) const { return m_loads.isCurrent(ticket); }

Q_SIGNALS:
    void stateChanged(nestova::ScreenBase::State state);
    // "Retry" was pressed (after the loader, when there is one, was started).
    void retryRequested();

private:
    void setState(State state);
    bool showsKept() const;

    QVBoxLayout *m_layout;
    SkeletonLayout m_skeletonLayout = SkeletonLayout::list;
    int m_skeletonCount = 4;
    bool m_skeletonCentred = false;
    int m_skeletonMaxWidth = 0;
    QPointer<QWidget> m_skeleton;
    QPointer<QWidget> m_content;
    FailureView *m_failure = nullptr;
    QPointer<FailureView> m_failureBox;
    QPointer<QLabel> m_empty;
    QString m_emptyText;
    bool m_keepContent = false;
    bool m_failureAsBox = true;
    State m_state = State::loading;
    Generation m_loads;
    std::function<QCoro::Task<>()> m_loader;
};

template<class T>
QCoro::Task<LoadAnswer<T>> ScreenBase::guard(QCoro::Task<T> work)
{
    QPointer<ScreenBase> self(this);
    const quint64 ticket = m_loads.next();
    LoadAnswer<T> answer;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(work);
        else
            answer.value = co_await std::move(work);
    } catch (...) {
        answer.failure = std::current_exception();
    }
    answer.current = self && self->m_loads.isCurrent(ticket);
    co_return answer;
}

} // namespace nestova
