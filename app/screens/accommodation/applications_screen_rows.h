#pragma once

// The applications list's cards on the shared recycled-row list: their texts, their measured
// geometry (the same on the measuring threads and in the row widget), the source and the row.

#include <QFont>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"

class QPushButton;

namespace nestova {

class ApplicationsScreen;

// The texts of one application's card, by status and view.
namespace applicationTexts {
QString statusLabel(const QJsonValue &status);
QString hint(const QJsonValue &status, bool providerView);
// The room type label of a "room_N" key (1 … 10); none for any other value.
std::optional<QString> roomType(const QJsonValue &propertyType);
// The accepted-genders chip; none for an absent or empty list.
std::optional<QString> genders(const QJsonValue &studentGenders);
// The open-room chip; none when `vacancyGender` is absent.
std::optional<QString> openRoom(const QJsonValue &vacancyGender);
// `studentsNeeded` as a whole number (a number or a numeric text); none otherwise.
std::optional<qint64> spaces(const QJsonValue &studentsNeeded);
std::optional<QString> spacesChip(const QJsonValue &studentsNeeded);
// A number as the server sent it: a JSON number in its shortest form, a text unchanged.
QString serverNumber(const QJsonValue &value);
bool feeIncluded(const QJsonValue &bookingFeeIncluded);
// The detail chips in their order: icon name and text.
QList<std::pair<QString, QString>> chips(const QJsonObject &application);
} // namespace applicationTexts

// What a row shows: the application and the view it is shown in. Busy and opening marks only
// disable buttons, so they live in the screen, not here.
struct ApplicationRowData {
    QJsonObject application;
    bool providerView = false;
};

// The actions of a card, in their order.
enum class ApplicationAction {
    viewListing,
    viewProfile,
    messageStudent,
    accept,
    decline,
    listerProfile,
    messageProvider,
    reapply,
    remove
};

// Sizes that depend on the app's fonts and shared widgets, taken once on the UI thread.
struct ApplicationCardMetrics {
    QFont title, status, body, chip, caption, price, button;
    QSize locationActions; // the single map button
    QSize contactActions;  // "Call student" and "WhatsApp"
    // The advances of the fixed texts (button labels, statuses) in their fonts, taken once:
    // every card measures them, on the UI thread and on the measuring threads.
    QHash<QString, int> buttonAdvances, statusAdvances;
    int buttonWidth(const QString &text, bool textVariant = false) const;
    int statusAdvance(const QString &text) const;
    static ApplicationCardMetrics take();
};

// Every part of a card at one width, in row coordinates.
struct ApplicationCardGeometry {
    QRect card;
    QRect title, status, hint;
    QRect applicantIcon, applicant;
    QRect placeIcon, place;
    QString placeText;
    struct Chip {
        QRect rect;
        QString icon, text;
    };
    std::vector<Chip> chips;
    QRect viewListing;
    QRect location; // empty without a position
    QRect price, priceCaption, priceLine, feeLine;
    int dividerY = 0;
    struct Button {
        ApplicationAction action;
        QRect rect;
        QString text;
    };
    std::vector<Button> actions;
    QRect contact; // the contact buttons; empty without a usable phone
    int height = 0;
};

ApplicationCardGeometry applicationCardGeometry(const ApplicationRowData &data, int width,
                                                const ApplicationCardMetrics &metrics);

// The cards last laid out on the UI thread while the list measured the rows it is about to show,
// so that binding those rows right after takes the layout instead of making it again. UI thread only.
class ApplicationCardLayouts {
public:
    // The kept layout of `data` at `width`: one kept at any width that gives the card the same
    // width, moved across; none when there is none.
    std::optional<ApplicationCardGeometry> find(const ApplicationRowData &data, int width) const;
    void keep(const ApplicationRowData &data, int width, const ApplicationCardGeometry &geometry);

private:
    struct Kept {
        QJsonObject application;
        bool providerView = false;
        int cardWidth = 0;
        ApplicationCardGeometry geometry;
    };
    static constexpr size_t kKept = 16; // a window of cards, and some
    std::vector<Kept> m_kept;
    size_t m_next = 0;
};

class ApplicationRowSource : public TimelineSource {
    Q_OBJECT
public:
    using TimelineSource::TimelineSource;
    // The records are freed on a worker.
    ~ApplicationRowSource() override;

    int count() const override { return int(m_items.size()); }
    QString idAt(int row) const override;
    int rowOf(const QString &id) const override;
    QVariant rowData(int row) const override;

    // The rows handed over at once when a long list comes first; the rest follow in slices.
    static constexpr int kFirstRows = 64;
    static constexpr int kSliceRows = 2000;

    // The list starts again unless the ids are the same, when every row is redrawn.
    void setRows(QList<QJsonObject> items, bool providerView);
    // Redraws every row, or one.
    void touchAll();
    void touch(int row) { emit rowChanged(row); }

private:
    // Moves up to `count` more of the pending list into the rows.
    void takePending(int count);
    void handOverRest();

    QList<QJsonObject> m_items;
    QStringList m_ids;
    QHash<QString, int> m_rows;
    bool m_providerView = false;
    QList<QJsonObject> m_pending; // a long first list being handed over in slices
    quint64 m_handOver = 0;
};

class ApplicationRowKind : public RowKind {
public:
    explicit ApplicationRowKind(ApplicationsScreen *screen);

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    ApplicationsScreen *m_screen; // the kind lives in the screen's list
    std::shared_ptr<const ApplicationCardMetrics> m_metrics;
    std::shared_ptr<ApplicationCardLayouts> m_layouts;
};

class ApplicationRow : public TimelineRow {
    Q_OBJECT
public:
    ApplicationRow(ApplicationsScreen *screen, std::shared_ptr<const ApplicationCardMetrics> metrics,
                   std::shared_ptr<ApplicationCardLayouts> layouts, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    void unbind() override;

    QPushButton *button(ApplicationAction action) const;
    QWidget *locationActions() const { return m_location; }
    QWidget *contactActions() const { return m_contact; }
    const QJsonObject &application() const { return m_data.application; }
    const ApplicationCardGeometry &geometry() const { return m_geometry; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Lays the card out at the row's width and places its widgets.
    void place();
    // Places the buttons, the map and the contact widgets by the kept geometry.
    void placeWidgets();
    // The button of `action`, made when first needed: a card makes only the buttons it shows.
    QPushButton *ensureButton(ApplicationAction action);
    void run(ApplicationAction action);

    QPointer<ApplicationsScreen> m_screen;
    std::shared_ptr<const ApplicationCardMetrics> m_metrics;
    std::shared_ptr<ApplicationCardLayouts> m_layouts;
    ApplicationRowData m_data;
    ApplicationCardGeometry m_geometry;
    int m_geometryWidth = -1; // the width m_geometry was laid out at
    bool m_placed = false;    // given a size by the list at least once
    std::vector<std::pair<ApplicationAction, QPushButton *>> m_buttons; // in the actions' order
    QWidget *m_location = nullptr;
    QWidget *m_contact = nullptr;
    QString m_locationKey; // what the shown location and contact widgets were built for
    QString m_contactKey;
};

} // namespace nestova

// Small and relocatable: kept inside a QVariant without an allocation of its own, which the list
// asks for per row whenever its rows change.
Q_DECLARE_TYPEINFO(nestova::ApplicationRowData, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(nestova::ApplicationRowData)
