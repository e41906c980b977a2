/*
 * Shows an institution drop-down and a town drop-down built from the caller's config. The first
 * show starts a load, and its list or its failure message is stored in a member.
 * rebuildInstitutionSlot() then reads those members and shows a retry line, a placeholder or the
 * drop-down. A choice goes out through the callback together with the other value from the config.
 * The config itself changes only in setValues(), so the caller has to hand an accepted choice back
 * for the next one to be combined with it.
 */
#include "app/widgets/campus_discovery_picker.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/utils/failure_details.h"
#include "app/utils/selectable_cities.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/form_field.h"
#include "app/widgets/skeleton_block.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

constexpr int kPlaceholderHeight = 56;
constexpr int kPlaceholderRadius = 12;

QComboBox *discoveryDropDown()
{
    auto *box = new QComboBox;
    // The width follows the minimum contents length and not the longest entry, so a long
    // institution name cannot stretch the form.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(10);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

} // namespace

const QStringList &CampusDiscoveryPicker::towns()
{
    return selectableCities();
}

CampusDiscoveryPicker::CampusDiscoveryPicker(Config config, OnChanged onChanged, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_onChanged(std::move(onChanged)), m_loading(new BusyAction(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The institution part is replaced several times during the picker's life. Its own layout
    // keeps its place above the town field through each rebuild.
    m_institutionSlot = new QVBoxLayout;
    m_institutionSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_institutionSlot);
    if (m_config.showCity) {
        m_cityBox = discoveryDropDown();
        m_cityField = new FormField(nullptr, QStringLiteral("City or town"), m_cityBox, nullptr);
        layout->addWidget(m_cityField);
        // activated fires only for a choice by the user, so the setCurrentIndex() calls of a
        // rebuild do not report back to the caller.
        connect(m_cityBox, &QComboBox::activated, this, [this](int index) {
            const QString city = m_cityBox->itemData(index).toString();
            // The "Any city" entry carries an empty string as data, which is reported as no town
            // at all.
            if (m_onChanged)
                m_onChanged(m_config.institutionId, city.isEmpty() ? std::nullopt : std::optional<QString>(city));
        });
        rebuildCityBox();
    }
    rebuildInstitutionSlot();
}

void CampusDiscoveryPicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Hiding and showing the picker again does not load a second time, and without the institution
    // part nothing is loaded on show.
    if (!m_started && m_config.showInstitution) {
        m_started = true;
        startDetached(load());
    }
}

void CampusDiscoveryPicker::setValues(std::optional<QString> institutionId, std::optional<QString> city)
{
    // Both comparisons must come before the moves below, which overwrite the old values.
    const bool institutionChanged = institutionId != m_config.institutionId;
    const bool cityChanged = city != m_config.city;
    m_config.institutionId = std::move(institutionId);
    m_config.city = std::move(city);
    if (institutionChanged)
        rebuildInstitutionSlot();
    if (cityChanged)
        rebuildCityBox();
}

bool CampusDiscoveryPicker::isLoading() const
{
    return m_loading->isRunning();
}

QCoro::Task<> CampusDiscoveryPicker::load()
{
    // Set here too, so that a load called before the first show keeps showEvent() from starting
    // another.
    m_started = true;
    // Clear again however the load ends.
    auto running = m_loading->run([this] { return loadOnce(); });
    co_await std::move(running);
}

QCoro::Task<> CampusDiscoveryPicker::loadOnce()
{
    QPointer self(this);
    const Source source = m_config.source ? m_config.source : Source(&CampusInstitution::load);
    std::optional<QList<CampusInstitution>> loaded;
    try {
        auto loading = source();
        QList<CampusInstitution> all = co_await std::move(loading);
        if (!m_config.includeAllCategories) {
            QList<CampusInstitution> universities;
            for (const CampusInstitution &institution : all) {
                // The match is exact and case-sensitive; institutions of other categories are
                // dropped and the order of the rest is kept.
                if (institution.category == QLatin1String("university"))
                    universities.append(institution);
            }
            all = universities;
        }
        loaded = std::move(all);
    } catch (...) {
        // Whatever it was, the list is not there: the picker offers to try again.
        qCInfo(lcUi).noquote() << "the institutions did not load:" << chatFailureDetails(std::current_exception());
        loaded.reset();
    }
    if (!self)
        co_return;
    // An empty list still counts as loaded: the drop-down then offers just the "any" entry and no
    // retry.
    if (loaded) {
        m_institutions = std::move(loaded);
        m_failure.reset();
    } else {
        m_failure = kLoadFailed;
    }
    rebuildInstitutionSlot();
}

void CampusDiscoveryPicker::rebuildInstitutionSlot()
{
    clearLayout(m_institutionSlot);
    // The old widgets leave the slot here, so the accessors must go back to null for whichever
    // parts this build does not create.
    m_placeholder = nullptr;
    m_institutionBox = nullptr;
    m_retry = nullptr;
    if (!m_config.showInstitution)
        return;
    // The failure is tested before the list, because a reload that fails leaves an earlier list in
    // m_institutions.
    if (m_failure) {
        // The button stays while a new load runs; a success replaces it with the drop-down.
        auto *failure = new FailureView(FailureView::Form::line, *m_failure);
        m_retry = failure->retryButton();
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
        m_institutionSlot->addWidget(failure, 0, Qt::AlignLeft);
        return;
    }
    if (!m_institutions) {
        m_placeholder = new SkeletonBlock(std::nullopt, kPlaceholderHeight, kPlaceholderRadius);
        m_institutionSlot->addWidget(m_placeholder);
        return;
    }
    m_institutionBox = discoveryDropDown();
    m_institutionBox->addItem(m_config.anyInstitutionLabel, QString());
    // Entry 0 is the "any" label, so the third institution sits at index 3. An id that is not in
    // the list leaves 0 selected, while m_config still holds that id.
    int current = 0;
    for (const CampusInstitution &institution : *m_institutions) {
        m_institutionBox->addItem(institution.name, institution.id);
        m_institutionBox->setItemData(m_institutionBox->count() - 1, institution.name, Qt::ToolTipRole);
        if (m_config.institutionId == institution.id)
            current = m_institutionBox->count() - 1;
    }
    m_institutionBox->setCurrentIndex(current);
    connect(m_institutionBox, &QComboBox::activated, this, [this](int index) {
        const QString id = m_institutionBox->itemData(index).toString();
        if (m_onChanged)
            m_onChanged(id.isEmpty() ? std::nullopt : std::optional<QString>(id), m_config.city);
    });
    const QString label = m_config.includeAllCategories ? QStringLiteral("University / college") : QStringLiteral("University");
    m_institutionSlot->addWidget(new FormField(nullptr, label, m_institutionBox, nullptr));
}

void CampusDiscoveryPicker::rebuildCityBox()
{
    // setValues() calls this even when the config hides the town field, and then there is no box
    // to fill.
    if (!m_cityBox)
        return;
    m_cityBox->clear();
    m_cityBox->addItem(QStringLiteral("Any city"), QString());
    for (const QString &town : towns())
        m_cityBox->addItem(town, town);
    const int index = m_config.city ? m_cityBox->findData(*m_config.city) : 0;
    // findData() gives -1 for a town that is not offered, and the box then falls back to "Any
    // city" at index 0.
    m_cityBox->setCurrentIndex(index < 0 ? 0 : index);
}

} // namespace nestova
