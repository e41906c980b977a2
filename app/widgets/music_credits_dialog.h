#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

class QLabel;
class QPushButton;

namespace nestova {

// The credits of a track: its title over selectable, scrollable text (the attribution, a line
// break, then the usage notes when there are any) and one action, "Close".
class MusicCreditsDialog : public QWidget {
    Q_OBJECT
public:
    explicit MusicCreditsDialog(const QJsonObject &track, QWidget *parent = nullptr);

    // The body text of `track`'s credits.
    static QString creditsText(const QJsonObject &track);

    QLabel *titleLabel() const { return m_title; }
    QLabel *textLabel() const { return m_text; }
    QPushButton *closeButton() const { return m_close; }

private:
    QLabel *m_title;
    QLabel *m_text;
    QPushButton *m_close;
};

// Opens the credits of `track` (a track map) over the root navigator of `context`; completes
// when the dialog closes.
QCoro::Task<> showMusicCredits(const QWidget *context, QJsonObject track);

} // namespace nestova
