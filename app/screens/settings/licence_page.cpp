/*
 * Lists the bundled packages with their licence counts and opens a page with the full texts when
 * one is chosen. `load()` awaits `loadPackages()`, which reads a JSON index and then each licence
 * file it names, and stores the result in `m_packages` before `rebuildList()` turns it into
 * buttons. Each button keeps only an index, which `openPackage()` looks up in `m_packages` when
 * clicked. `m_list` switches between placeholder, failure and rows, and it is also given `load()`
 * as its loader.
 */
#include "app/screens/settings/licence_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/settings/settings_widgets.h"
#include "app/utils/asset_bundle.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/screen_base.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kLicenceMaxWidth = 720;

QString licenceCount(qsizetype n)
{
    // Only 1 takes the singular: 0 gives "0 licenses", 1 gives "1 license".
    return QString::number(n) + (n == 1 ? QStringLiteral(" license") : QStringLiteral(" licenses"));
}

// The texts of one package's licences, one after the other.
QWidget *packagePage(const LicencePage::Package &package)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("licenceTextPage"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("licenceText"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    QStringList parts;
    // The notice goes above its text with a blank line between; without a notice the text stands
    // alone, so no empty lines lead it.
    for (const LicencePage::Licence &licence : package.licences)
        parts << (licence.notice.isEmpty() ? licence.text : licence.notice + QStringLiteral("\n\n") + licence.text);
    text->setPlainText(parts.join(QStringLiteral("\n\n────────\n\n")));
    auto *scaffold = new AppScaffold(text, page);
    scaffold->setAppBar(new AppBar(package.name));
    outer->addWidget(scaffold);
    return page;
}

} // namespace

QCoro::Task<QList<LicencePage::Package>> LicencePage::loadPackages()
{
    const QString indexText = co_await AssetBundle::loadString(kIndexKey);
    const QJsonDocument index = QJsonDocument::fromJson(indexText.toUtf8());
    // Text that isn't valid JSON ends here too, because parsing then yields a null document. An
    // empty array passes and gives an empty list.
    if (!index.isArray())
        throw FormatException(QStringLiteral("The licence list is not a list."));
    QList<Package> packages;
    for (const QJsonValue &entry : index.array()) {
        // Missing keys don't throw: an absent "package" gives an empty name, and absent "licences"
        // give a package with none.
        Package package;
        package.name = entry[QStringLiteral("package")].toString();
        for (const QJsonValue &licence : entry[QStringLiteral("licences")].toArray()) {
            const QString file = licence[QStringLiteral("file")].toString();
            // Files are read one after another, which keeps the order of the index. An exception
            // from any of them leaves the whole function, so a partial list is never returned.
            const QString text = co_await AssetBundle::loadString(QStringLiteral("licences/") + file);
            package.licences.append(Licence{licence[QStringLiteral("notice")].toString(), text});
        }
        packages.append(package);
    }
    co_return packages;
}

LicencePage::LicencePage(QString applicationName, QString version, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("licencePage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(kLicenceMaxWidth, &column);
    m_scaffold = new AppScaffold(body, this);
    m_scaffold->setAppBar(new AppBar(QStringLiteral("Licenses")));
    outer->addWidget(m_scaffold);
    QWidget *content = column->parentWidget();

    m_name = new QLabel(applicationName, content);
    m_name->setObjectName(QStringLiteral("licenceApplicationName"));
    m_name->setProperty("textStyle", "headline");
    m_name->setAlignment(Qt::AlignCenter);
    column->addWidget(m_name);
    m_version = new QLabel(version, content);
    m_version->setObjectName(QStringLiteral("licenceVersion"));
    m_version->setProperty("textStyle", "muted");
    m_version->setAlignment(Qt::AlignCenter);
    // The version is optional and defaults to empty; hiding the label avoids a blank row under the
    // name.
    m_version->setVisible(!version.isEmpty());
    column->addWidget(m_version);
    column->addSpacing(8);
    m_list = new ScreenBase(content);
    m_list->setSkeleton(SkeletonLayout::list, 4);
    m_list->setFailureForm(FailureView::Form::box);
    m_list->setLoader([this] { return load(); });
    column->addWidget(m_list);
    column->addStretch(1);
    // Comes last because `load()` uses `m_list` from its first step.
    startDetached(load());
}

QCoro::Task<> LicencePage::load()
{
    QPointer self(this);
    m_list->showLoading();
    auto pending = m_list->guard(loadPackages());
    LoadAnswer<QList<Package>> answer = co_await std::move(pending);
    // Stops if the page was destroyed during the wait, or if the answer is no longer the current
    // one, so an outdated result can't replace a newer one.
    if (!self || !answer.current)
        co_return;
    // The failure arrives as a value in the answer instead of being thrown. `m_packages` isn't
    // changed on this path.
    if (answer.failure) {
        m_error = chatFailureDetails(answer.failure);
        m_list->showFailure(*m_error);
        co_return;
    }
    m_error.reset();
    // Must be filled before `rebuildList()`, which dereferences the optional without a check.
    m_packages = std::move(answer.value);
    rebuildList();
}

QCoro::Task<> LicencePage::openPackage(int index)
{
    // Covers a call before the first successful load as well as an index outside the list; both do
    // nothing.
    if (!m_packages || index < 0 || index >= m_packages->size())
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto pushing = navigator->push(packagePage(m_packages->at(index)));
    co_await std::move(pushing);
}

QList<QPushButton *> LicencePage::packageRows() const
{
    // Finds the rows by object name, so it must match the name set in `rebuildList()`.
    return findChildren<QPushButton *>(QStringLiteral("licencePackage"));
}

void LicencePage::rebuildList()
{
    auto *rows = new QWidget;
    auto *list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    for (int i = 0; i < m_packages->size(); ++i) {
        const Package &package = m_packages->at(i);
        // Two lines in one button: a package "abc" with two licences reads "abc", then "2
        // licenses".
        auto *row = new QPushButton(package.name + QStringLiteral("\n") + licenceCount(package.licences.size()));
        row->setObjectName(QStringLiteral("licencePackage"));
        row->setProperty("variant", "text");
        // Assistive tools get the name alone, without the line break and count in the button's
        // text.
        row->setAccessibleName(package.name);
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
        row->setCursor(Qt::PointingHandCursor);
        // Captures the index and not the package, since `package` is a reference that ends with
        // this loop pass.
        connect(row, &QPushButton::clicked, this, [this, i] { startDetached(openPackage(i)); });
        list->addWidget(row);
    }
    m_list->showContent(rows);
}

} // namespace nestova
