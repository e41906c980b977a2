#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QToolButton>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/screens/spotlights/spotlight_viewer_screen.h"
#include "engine/async/generation.h"

class QHBoxLayout;
class QScrollArea;
class QToolButton;

namespace nestova {

class ClockTimer;
class SocialApi;

// The row of one user's spotlights on a profile: a circle per spotlight with its cover and name.
// Editable (the signed-in user's own profile), it leads with a "New" circle and a long press on
// a circle edits that spotlight. A tap opens the viewer. The row reloads when first shown, when
// its inputs change, after the viewer or the editor closes, and when its host asks (`refresh`).
class SpotlightsStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemWidth = 86;
    static constexpr int kCircle = 68;
    static constexpr qint64 kLongPressMs = 500;
    static inline const QString kRetryText = QStringLiteral("Retry Spotlights");

    // The roads to the pages it opens (tests hand in their own options).
    struct Options {
        SpotlightViewerScreen::Options viewer;
        SpotlightEditorScreen::Options editor;
    };

    // What the row draws now.
    enum class Shown { Loading, Retry, Nothing, Row };

    SpotlightsStrip(std::shared_ptr<SocialApi> api, QString userId, bool editable, Options options = {},
                    QWidget *parent = nullptr);
    ~SpotlightsStrip() override;

    // A host rebuilding the strip: another user (by value) or another facade (by identity)
    // empties the row and reloads it; the editable flag alone only redraws.
    void setInputs(std::shared_ptr<SocialApi> api, QString userId, bool editable);

    // ---- State ----

    const QList<QJsonObject> &spotlights() const { return m_spotlights; }
    bool failed() const { return m_failed; }
    bool firstLoad() const { return m_firstLoad; }
    quint64 requestCount() const { return m_requestCount.current(); }
    bool editable() const { return m_editable; }
    const QString &userId() const { return m_userId; }
    Shown shown() const { return m_shown; }

    // ---- Operations ----

    // Loads the list; never fails to its caller (a failure shows "Retry Spotlights").
    QCoro::Task<> refresh();
    // Opens the viewer of `summary`; completes after it closed and the row reloaded.
    QCoro::Task<> open(QJsonObject summary);
    // Opens the editor (none: a new spotlight); completes after it closed and the row reloaded.
    QCoro::Task<> edit(std::optional<QString> spotlightId);

    // ---- Views (tests read them) ----

    // The circles in order ("New" first when editable), by their accessibility labels.
    QStringList itemLabels() const;
    QList<QToolButton *> items() const;
    QToolButton *retryButton() const { return m_retry; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redraw();
    QToolButton *item(const QString &caption, const QString &label, QWidget *picture);

    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    bool m_editable;
    Options m_options;
    QList<QJsonObject> m_spotlights;
    bool m_failed = false;
    bool m_firstLoad = true;
    Generation m_requestCount;
    bool m_started = false;
    Shown m_shown = Shown::Loading;

    QWidget *m_loading = nullptr;
    QToolButton *m_retry = nullptr;
    QScrollArea *m_scroll = nullptr;
    QHBoxLayout *m_row = nullptr;
    std::unique_ptr<ClockTimer> m_pressTimer; // the long press on a circle
    QPointer<QToolButton> m_pressed;
    bool m_longPressed = false;
};

} // namespace nestova
