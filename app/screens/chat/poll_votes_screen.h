#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nestova {

class PagedLoader;
class ScreenBase;
class SocialApi;

// Who chose each option of a poll: a chip per option, and the voters of the chosen one paged by
// the server's cursor. It opens on the first option's position (0 for a poll without options).
class PollVotesScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Poll votes");

    PollVotesScreen(std::shared_ptr<SocialApi> api, QJsonObject poll, QWidget *parent = nullptr);
    ~PollVotesScreen() override;

    // Loads the first page of the selected position, or with `next` the page after the cursor
    // (nothing then while loading or without a cursor).
    QCoro::Task<> load(bool next = false);
    // Chooses the option at `position` (also the selected one again) and loads its first page.
    void choose(int position);

    int selectedPosition() const { return m_position; }
    const QList<QJsonObject> &users() const;
    std::optional<QString> nextCursor() const;
    const std::optional<QString> &error() const { return m_error; }
    // Whether the page the list waits for is still to come.
    bool loading() const;

    QList<QPushButton *> chips() const;
    // The labels of the user rows ("@name"), in order.
    QStringList userLabels() const;
    QPushButton *loadMoreButton() const { return m_loadMore; }
    QPushButton *errorButton() const { return m_errorButton; }
    QLabel *emptyLabel() const { return m_empty; }
    QWidget *placeholder() const;

private:
    void redraw();

    std::shared_ptr<SocialApi> m_api;
    QJsonObject m_poll;
    int m_position = 0;
    PagedLoader *m_voters;
    std::optional<QString> m_error;

    QList<QPushButton *> m_chips;
    QVBoxLayout *m_rows = nullptr;
    QVBoxLayout *m_footer = nullptr;
    // Below the rows: the placeholder while a page loads, else the failure or the empty text.
    ScreenBase *m_status = nullptr;
    QList<QPointer<QLabel>> m_userLabels;
    QPointer<QPushButton> m_loadMore;
    QPointer<QPushButton> m_errorButton;
    QPointer<QLabel> m_empty;
};

} // namespace nestova
