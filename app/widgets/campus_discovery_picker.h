#pragma once

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/utils/campus_institution.h"

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class BusyAction;

// Up to two drop-downs with which lists narrow their content and editors place their item: by
// institution (all of them, or only the universities) and by town. It keeps no choice of its
// own: it shows the values it is given and reports each choice through onChanged.
class CampusDiscoveryPicker : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::optional<QString> institutionId, std::optional<QString> city)>;
    using Source = std::function<QCoro::Task<QList<CampusInstitution>>()>;

    struct Config {
        std::optional<QString> institutionId;
        std::optional<QString> city;
        bool showCity = true;
        bool showInstitution = true;
        QString anyInstitutionLabel = QStringLiteral("All campuses");
        bool includeAllCategories = true;
        // Where the institutions come from: the built-in list unless set.
        Source source;
    };

    static inline const QString kLoadFailed = QStringLiteral("Could not load institutions");
    // The towns offered, in this order: selectableCities().
    static const QStringList &towns();

    CampusDiscoveryPicker(Config config, OnChanged onChanged, QWidget *parent = nullptr);

    // The caller's new values (a rebuild): the drop-downs show them at once.
    void setValues(std::optional<QString> institutionId, std::optional<QString> city);
    // Loads the institutions; run when first shown and again from the retry button. A load
    // while one runs does nothing.
    QCoro::Task<> load();
    bool isLoading() const;

    const std::optional<QList<CampusInstitution>> &institutions() const { return m_institutions; }
    const std::optional<QString> &failure() const { return m_failure; }
    const Config &config() const { return m_config; }

    QComboBox *institutionBox() const { return m_institutionBox; }
    QComboBox *cityBox() const { return m_cityBox; }
    QPushButton *retryButton() const { return m_retry; }
    // Whether the loading placeholder shows in place of the institution drop-down.
    bool isShowingPlaceholder() const { return m_placeholder != nullptr; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> loadOnce();
    void rebuildInstitutionSlot();
    void rebuildCityBox();

    Config m_config;
    OnChanged m_onChanged;
    std::optional<QList<CampusInstitution>> m_institutions;
    std::optional<QString> m_failure;
    bool m_started = false;
    BusyAction *m_loading;
    QVBoxLayout *m_institutionSlot;
    QWidget *m_placeholder = nullptr;
    QComboBox *m_institutionBox = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_cityField = nullptr;
    QComboBox *m_cityBox = nullptr;
};

} // namespace nestova
