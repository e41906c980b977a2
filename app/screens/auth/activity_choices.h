#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QPushButton;

namespace nestova {

// The three activities a business account can offer, as checkbox tiles: "accommodation",
// "marketplace", "services". A tap reports the tile's id and its new state; the owner keeps the
// set and hands it back through `setSelected`.
class ActivityChoices : public QWidget {
    Q_OBJECT
public:
    struct Activity {
        QString id;
        QString title;
        QString description;
        QString icon;
    };
    static const QList<Activity> &activities();
    // The title of an activity id; the id itself when unknown.
    static QString titleOf(const QString &id);

    using OnChanged = std::function<void(const QString &id, bool checked)>;

    ActivityChoices(const QStringList &selected, bool enabled, OnChanged onChanged, QWidget *parent = nullptr);

    void setSelected(const QStringList &selected);
    void setChoicesEnabled(bool enabled);
    bool choicesEnabled() const { return m_enabled; }
    const QStringList &selected() const { return m_selected; }
    // The tile of an id (keyed "activity-<id>").
    QPushButton *tile(const QString &id) const;

private:
    void refresh();

    QStringList m_selected;
    bool m_enabled;
    OnChanged m_onChanged;
};

} // namespace nestova
