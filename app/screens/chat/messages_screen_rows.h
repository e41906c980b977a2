#pragma once

// The inbox's rows on the shared recycled-row list: their source, their kind and the row widget.

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"

class QLabel;
class QMenu;
class QToolButton;

namespace nestova {

class ClockTimer;
class ElidedLabel;
class MessagesScreen;
class UserAvatar;
class VerifiedAccountName;

// One row's data: the conversation record (implicitly shared, so cheap to copy).
struct InboxRowData {
    QJsonObject record;
};

// The visible rows, in their order: positions in the loaded list, which the source shares with
// the screen (implicitly shared, so neither a keystroke nor a reload copies the records).
class InboxRowSource : public TimelineSource {
    Q_OBJECT
public:
    using TimelineSource::TimelineSource;

    int count() const override { return int(m_visible.size()); }
    QString idAt(int row) const override;
    int rowOf(const QString &id) const override;
    QVariant rowData(int row) const override;

    // Shows the conversations at `visible` of `all` (ids alongside, one per conversation). When
    // the visible ids are the same as before, only the rows for which `isLive` holds are redrawn;
    // otherwise the list starts again.
    void setRows(QList<QJsonObject> all, QStringList ids, QList<int> visible,
                 const std::function<bool(const QString &)> &isLive);

private:
    bool sameIdsAs(const QStringList &ids, const QList<int> &visible) const;

    QList<QJsonObject> m_all;
    QStringList m_ids;                // per conversation of m_all
    QList<int> m_visible;             // per row: its conversation in m_all
    QHash<QString, int> m_position;   // per id: its conversation in m_all
    std::vector<int> m_rowOfPosition; // per conversation of m_all: its row, or -1
};

// Every inbox row has the same height.
class InboxRowKind : public RowKind {
public:
    explicit InboxRowKind(MessagesScreen *screen) : m_screen(screen) {}

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override { return measure(data, width); }
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    MessagesScreen *m_screen; // the kind lives in the screen's list
};

// A card keyed "dm-" + chat id: the avatar with its unread badge, the name, the preview and the
// options button. Clicking opens the conversation; a long press (half a second), the context
// menu or the menu key opens the options sheet.
class InboxRow : public TimelineRow {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    InboxRow(MessagesScreen *screen, QWidget *parent);
    ~InboxRow() override;

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    void unbind() override;

    UserAvatar *avatar() const { return m_avatar; }
    QLabel *badge() const { return m_badge; }
    VerifiedAccountName *title() const { return m_title; }
    ElidedLabel *preview() const { return m_preview; }
    QToolButton *options() const { return m_options; }
    QMenu *optionsMenu() const { return m_menu; }
    const QJsonObject &record() const { return m_record; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QRect cardRect() const;
    // Draws the options glyph only when it or its colour changed: a row is bound again on every
    // keystroke of a search.
    void setOptionsIcon(bool pinned, QRgb colour);

    QPointer<MessagesScreen> m_screen;
    QJsonObject m_record;
    QString m_photoUrl;
    bool m_unread = false;
    QWidget *m_avatarHolder;
    UserAvatar *m_avatar = nullptr;
    QJsonValue m_avatarUsername;
    QJsonValue m_avatarPhoto;
    QJsonObject m_avatarUser;
    QLabel *m_badge;
    VerifiedAccountName *m_title = nullptr;
    ElidedLabel *m_preview;
    QToolButton *m_options;
    std::optional<std::pair<bool, QRgb>> m_optionsIcon; // pinned, colour of the icon drawn
    QMenu *m_menu;
    std::unique_ptr<ClockTimer> m_hold;
    bool m_held = false; // the press became a long press: its release opens nothing
};

} // namespace nestova

// A record's pointer alone: kept inside a QVariant without an allocation of its own, which the
// list asks for per row whenever the rows change.
Q_DECLARE_TYPEINFO(nestova::InboxRowData, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(nestova::InboxRowData)
