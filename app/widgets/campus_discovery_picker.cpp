#include "app/widgets/campus_discovery_picker.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/form_field.h"
#include "app/widgets/skeleton_block.h"
#include "engine/async/detached.h"

namespace nestova {

namespace {

constexpr int kPlaceholderHeight = 56;
constexpr int kPlaceholderRadius = 12;

QComboBox *dropDown()
{
    auto *box = new QComboBox;
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(10);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

} // namespace

const QStringList &CampusDiscoveryPicker::towns()
{
    static const QStringList list{
        QStringLiteral("Banket"),       QStringLiteral("Beitbridge"),  QStringLiteral("Bindura"),
        QStringLiteral("Bulawayo"),     QStringLiteral("Chegutu"),     QStringLiteral("Chinhoyi"),
        QStringLiteral("Chipinge"),     QStringLiteral("Chiredzi"),    QStringLiteral("Chirundu"),
        QStringLiteral("Chitungwiza"),  QStringLiteral("Chivhu"),      QStringLiteral("Epworth"),
        QStringLiteral("Filabusi"),     QStringLiteral("Gokwe"),       QStringLiteral("Gwanda"),
        QStringLiteral("Gweru"),        QStringLiteral("Harare"),      QStringLiteral("Hwange"),
        QStringLiteral("Kadoma"),       QStringLiteral("Kariba"),      QStringLiteral("Karoi"),
        QStringLiteral("Kwekwe"),       QStringLiteral("Lupane"),      QStringLiteral("Macheke"),
        QStringLiteral("Marondera"),    QStringLiteral("Masvingo"),    QStringLiteral("Mazowe"),
        QStringLiteral("Mhangura"),     QStringLiteral("Mount Darwin"), QStringLiteral("Murehwa"),
        QStringLiteral("Murambinda"),   QStringLiteral("Mutare"),      QStringLiteral("Mutoko"),
        QStringLiteral("Mvuma"),        QStringLiteral("Norton"),      QStringLiteral("Nyamandlovu"),
        QStringLiteral("Nyanga"),       QStringLiteral("Plumtree"),    QStringLiteral("Redcliff"),
        QStringLiteral("Rusape"),       QStringLiteral("Ruwa"),        QStringLiteral("Shamva"),
        QStringLiteral("Shangani"),     QStringLiteral("Shurugwi"),    QStringLiteral("Victoria Falls"),
        QStringLiteral("Zvishavane"),
    };
    return list;
}

CampusDiscoveryPicker::CampusDiscoveryPicker(Config config, OnChanged onChanged, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_onChanged(std::move(onChanged))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_institutionSlot = new QVBoxLayout;
    m_institutionSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_institutionSlot);
    if (m_config.showCity) {
        m_cityBox = dropDown();
        m_cityField = new FormField(nullptr, QStringLiteral("City or town"), m_cityBox, nullptr);
        layout->addWidget(m_cityField);
        connect(m_cityBox, &QComboBox::activated, this, [this](int index) {
            const QString city = m_cityBox->itemData(index).toString();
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
    if (!m_started && m_config.showInstitution) {
        m_started = true;
        startDetached(load());
    }
}

void CampusDiscoveryPicker::setValues(std::optional<QString> institutionId, std::optional<QString> city)
{
    const bool institutionChanged = institutionId != m_config.institutionId;
    const bool cityChanged = city != m_config.city;
    m_config.institutionId = std::move(institutionId);
    m_config.city = std::move(city);
    if (institutionChanged)
        rebuildInstitutionSlot();
    if (cityChanged)
        rebuildCityBox();
}

QCoro::Task<> CampusDiscoveryPicker::load()
{
    if (m_loading)
        co_return;
    QPointer self(this);
    m_loading = true;
    m_started = true;
    std::optional<QList<CampusInstitution>> loaded;
    try {
        QList<CampusInstitution> all = co_await CampusInstitution::load();
        if (!m_config.includeAllCategories) {
            QList<CampusInstitution> universities;
            for (const CampusInstitution &institution : all) {
                if (institution.category == QLatin1String("university"))
                    universities.append(institution);
            }
            all = universities;
        }
        loaded = std::move(all);
    } catch (const std::exception &) {
        loaded.reset();
    }
    if (!self)
        co_return;
    m_loading = false;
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
    m_placeholder = nullptr;
    m_institutionBox = nullptr;
    m_retry = nullptr;
    if (!m_config.showInstitution)
        return;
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
    m_institutionBox = dropDown();
    m_institutionBox->addItem(m_config.anyInstitutionLabel, QString());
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
    if (!m_cityBox)
        return;
    m_cityBox->clear();
    m_cityBox->addItem(QStringLiteral("Any city"), QString());
    for (const QString &town : towns())
        m_cityBox->addItem(town, town);
    const int index = m_config.city ? m_cityBox->findData(*m_config.city) : 0;
    m_cityBox->setCurrentIndex(index < 0 ? 0 : index);
}

} // namespace nestova
