#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/utils/listing_map_clusters.h"
#include "app/widgets/listing_map_view.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace nestova {

class FormField;

// The marketplace list's items with coordinates as price markers on the listing map, grouped
// where markers would overlap; the pin the user picks goes to `onSelect`. The style load and
// the grouping zoom live as long as the panel; new pins (a further page) keep them and build a
// fresh map with a fresh camera.
class MarketMapPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFitMargin = 60;
    static inline const QString kNoPinsText =
        QStringLiteral("No map pins in these results. Switch to the list to see every listing.");

    // `loader` and `styleUrl` default to the app's content cache and the deployment's style.
    MarketMapPanel(QList<ListingMapPin> pins, std::function<void(const ListingMapPin &)> onSelect, int total, bool hasMore,
                   QWidget *parent = nullptr, std::shared_ptr<MapResourceLoader> loader = {}, QUrl styleUrl = {});

    // The list changed (a further page): the same panel with the new pins.
    void setPins(QList<ListingMapPin> pins, int total, bool hasMore);

    static QString summaryText(int pins, int total, bool hasMore);
    static ListingMapView::Options mapOptions();

    QLabel *summaryLabel() const { return m_summary; }
    QLabel *emptyLabel() const { return m_empty; }
    // The map box, made with the first pins; null until then.
    ListingMapView *map() const { return m_map; }

private:
    void render();

    QList<ListingMapPin> m_pins;
    std::function<void(const ListingMapPin &)> m_onSelect;
    int m_total;
    bool m_hasMore;
    std::shared_ptr<MapResourceLoader> m_loader;
    QUrl m_styleUrl;
    QVBoxLayout *m_column;
    QLabel *m_summary;
    QLabel *m_empty;
    QPointer<ListingMapView> m_map;
};

// How a search field looks: its label, hint, icons and the counter text (none unless given).
struct SearchFieldDecoration {
    QString label;
    QString hint;
    QString leadingIcon = QStringLiteral("search"); // a material icon name; empty for none
    std::optional<QString> counterText;
};

// The one-line search field of the marketplace list, the store directory, the business
// catalogue and the Lost & Found board: every edit goes to `onChanged`; the search key drops
// the focus first and then calls `onSubmitted`; at most `maxLength` characters; a press
// outside the field drops its focus. The line edit is the field's text controller.
class MarketSearchField : public QWidget {
    Q_OBJECT
public:
    MarketSearchField(QLineEdit *controller, SearchFieldDecoration decoration, std::function<void(const QString &)> onChanged,
                      std::function<void(const QString &)> onSubmitted, int maxLength, QWidget *parent = nullptr);
    ~MarketSearchField() override;

    QLineEdit *controller() const { return m_edit; }
    // The counter under the field: null unless the decoration gave one.
    QLabel *counterLabel() const { return m_counter; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    QLabel *m_counter = nullptr;
    std::function<void(const QString &)> m_onChanged;
    std::function<void(const QString &)> m_onSubmitted;
    bool m_watching = false;
};

} // namespace nestova
