// The text, table and image views of the document viewer.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/config/campus_palette.h"
#include "app/screens/shared/document_text_view.h"
#include "app/screens/shared/document_viewer_colors.h"
#include "app/screens/shared/document_viewer_screen.h"
#include "app/screens/shared/sheet_table_model.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/app_fonts.h"
#include "engine/clipboard.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Pixel bounds that showSheet() puts on column widths after they are fitted to their contents.
// Column 0 has its own lower bound of 48, so a narrow first column is not stretched to 90.
constexpr int kMinColumnWidth = 90;
constexpr int kMaxColumnWidth = 260;

// A cell's text can be selected and copied in place, never changed.
class ReadOnlyCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The inherited setEditorData() still fills this line edit with the cell's value, so the user
    // sees the text and can mark part of it. Read-only mode blocks typing, but selection and
    // Ctrl+C inside the editor keep working.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setReadOnly(true);
        editor->setFrame(false);
        editor->setStyleSheet(QStringLiteral("border: none; padding: 0 4px; border-radius: 0;"));
        return editor;
    }
    // The base version writes the editor's text back to the model whenever an editor commits,
    // which a read-only line edit can still trigger with Enter or a loss of focus. The empty body
    // stops that write.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
};

// Ctrl+C copies the selected cells, tab-separated by column and one line per row.
class CopyCells : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the key press, so the table's built-in copy, which takes just the
    // current cell, does not run afterwards and overwrite the clipboard.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *table = qobject_cast<QTableView *>(watched);
        if (!table || event->type() != QEvent::KeyPress || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy))
            return QObject::eventFilter(watched, event);
        QModelIndexList cells = table->selectionModel()->selectedIndexes();
        // With nothing selected the shortcut is still consumed and the clipboard keeps its old
        // content.
        if (cells.isEmpty())
            return true;
        // selectedIndexes() promises no order, while the loop below starts a new line whenever the
        // row changes. Model indexes sort by row and then column, so cells a, b in row 0 and c, d
        // in row 1 become "a\tb\nc\td", with no newline at the end.
        std::sort(cells.begin(), cells.end());
        QString text;
        int row = cells.first().row();
        bool first = true;
        for (const QModelIndex &cell : cells) {
            if (cell.row() != row) {
                text += QLatin1Char('\n');
                row = cell.row();
                first = true;
            }
            if (!first)
                text += QLatin1Char('\t');
            text += cell.data().toString();
            first = false;
        }
        platform<Clipboard>().setText(text);
        return true;
    }
};

} // namespace

// ---- text ------------------------------------------------------------------------------------

QWidget *DocumentViewerScreen::buildTextViewer()
{
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("documentTextArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(16, 16, 16, 16);
    auto *panel = new QFrame(column);
    panel->setObjectName(QStringLiteral("documentTextPanel"));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 16, 16, 16);
    auto *text = new DocumentTextView(panel);
    QFont font;
    // Docx text is prose and takes the app's text font. The other kinds get a fixed-pitch font so
    // that aligned columns and indentation stay aligned.
    if (isDocxFile(m_kind)) {
        font = QFont(AppFonts::textFamily());
    } else {
        font = QFont(QStringLiteral("monospace"));
        // If no family called "monospace" is installed, this hint steers Qt's font matching to
        // another typewriter-style face.
        font.setStyleHint(QFont::TypeWriter);
    }
    font.setPixelSize(14);
    // Absent content gives an empty view instead of reading an optional that holds nothing.
    text->setContent(m_textContent.value_or(QString()), font);
    panelLayout->addWidget(text);
    columnLayout->addWidget(panel);
    // A short text keeps a panel only as tall as the text.
    columnLayout->addStretch(1);
    area->setWidget(column);
    m_textArea = area;
    m_textView = text;
    auto *scroll = new CampusScrollController;
    scroll->attach(area, Qt::Vertical);
    text->setWheelTarget(area->viewport());
    m_textScroll = scroll;
    // Comes after the content and the three members are set, so the highlights are applied to the
    // new view.
    applyTextHighlights();
    return area;
}

// ---- table -----------------------------------------------------------------------------------

QWidget *DocumentViewerScreen::buildSpreadsheetViewer()
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // With fewer than two sheets there is nothing to choose, so no strip is built and no chip is
    // added.
    if (m_sheets.size() >= 2) {
        auto *strip = new QScrollArea(holder);
        strip->setObjectName(QStringLiteral("documentSheetChooser"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setFixedHeight(52);
        strip->setWidgetResizable(true);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // QScrollArea::setWidget() turns on background filling for its widget. The longer selector
        // reaches that widget through the viewport and makes it transparent again.
        strip->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto *chips = new QWidget;
        auto *row = new QHBoxLayout(chips);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        for (int i = 0; i < m_sheets.size(); ++i) {
            auto *chip = new QPushButton(m_sheets.at(i).name, chips);
            chip->setProperty("role", "sheetChip");
            chip->setCheckable(true);
            chip->setCursor(Qt::PointingHandCursor);
            // The index is captured by value, so each chip keeps its own sheet number. Chips are
            // appended in the order of m_sheets, and showSheet() relies on that match when it
            // checks them.
            connect(chip, &QPushButton::clicked, this, [this, i] { selectSheet(i); });
            row->addWidget(chip);
            m_sheetChips.append(chip);
        }
        row->addStretch(1);
        strip->setWidget(chips);
        column->addWidget(strip);
    }
    auto *table = new QTableView(holder);
    table->setObjectName(QStringLiteral("documentTable"));
    table->verticalHeader()->hide();
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setWordWrap(false);
    // One unbroken block of cells means that the copied lines have equal numbers of tabs and paste
    // as a rectangle.
    table->setSelectionMode(QAbstractItemView::ContiguousSelection);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    table->setItemDelegate(new ReadOnlyCellDelegate(table));
    // Neither setItemDelegate() nor installEventFilter() takes ownership, so the table is made the
    // parent of both helpers and they are deleted with it.
    table->installEventFilter(new CopyCells(table));
    m_sheetModel = new SheetTableModel(table);
    table->setModel(m_sheetModel);
    column->addWidget(table, 1);
    m_table = table;
    auto *vertical = new CampusScrollController;
    vertical->attach(table, Qt::Vertical);
    m_tableVerticalScroll = vertical;
    auto *horizontal = new CampusScrollController;
    horizontal->attach(table, Qt::Horizontal);
    m_tableHorizontalScroll = horizontal;
    // Needs the chips, m_sheetModel and m_table in place, because it fills the model, checks a
    // chip and sizes the columns.
    showSheet();
    return holder;
}

void DocumentViewerScreen::selectSheet(int index)
{
    if (index < 0 || index >= m_sheets.size())
        return;
    m_selectedSheet = index;
    redraw();
    showSheet();
    // The selected sheet is already in the model here, so the jump goes to the start of the new
    // sheet. The controller may be unset or may have lost its area, hence both tests.
    if (m_tableVerticalScroll && m_tableVerticalScroll->area())
        m_tableVerticalScroll->jumpTo(0);
    if (m_tableHorizontalScroll && m_tableHorizontalScroll->area())
        m_tableHorizontalScroll->jumpTo(0);
}

void DocumentViewerScreen::showSheet()
{
    if (!m_sheetModel || m_sheets.isEmpty())
        return;
    const DocumentColors colors(documentTheme());
    // The empty case has returned above, so the upper bound is at least 0, as std::clamp requires.
    // A stored index of 4 with three sheets shows sheet 2.
    const int selected = std::clamp(m_selectedSheet, 0, int(m_sheets.size()) - 1);
    // Clicking a checkable button toggles it, so a click on the chosen chip would leave it
    // unchecked. Setting each chip puts that right, and setChecked() does not emit clicked, so
    // selectSheet() is not entered again.
    for (int i = 0; i < m_sheetChips.size(); ++i)
        m_sheetChips.at(i)->setChecked(i == selected);
    m_sheetModel->setSheet(m_sheets.at(selected), colors.onSurface, colors.subtitle);
    m_table->resizeColumnsToContents();
    // Adds 8 pixels of room, then clamps. A fitted width of 70 becomes 78 and then 90, or stays 78
    // in column 0; a width of 400 ends at 260. The user can still drag a column wider.
    for (int c = 0; c < m_sheetModel->columnCount(); ++c) {
        const int width = m_table->columnWidth(c) + 8;
        m_table->setColumnWidth(c, std::clamp(width, c == 0 ? 48 : kMinColumnWidth, kMaxColumnWidth));
    }
}

// ---- image -----------------------------------------------------------------------------------

QWidget *DocumentViewerScreen::buildImageViewer()
{
    if (m_image.isNull())
        return buildErrorIcon();
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(20, 20, 20, 20);
    auto *view = new ZoomableImageView(m_image, 0.5, 4.0, holder);
    view->setObjectName(QStringLiteral("documentImage"));
    column->addWidget(view);
    m_imageView = view;
    return holder;
}

// Stands in for the picture when m_image is null. m_imageView then points at this label, so code
// that uses the member cannot assume a zoomable view.
QWidget *DocumentViewerScreen::buildErrorIcon()
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->addStretch(1);
    auto *tile = new QLabel(holder);
    tile->setObjectName(QStringLiteral("documentBrokenImage"));
    tile->setFixedSize(200, 200);
    tile->setAlignment(Qt::AlignCenter);
    // The palette is looked up from the screen because the new holder has no parent yet.
    const CampusPalette palette = CampusPalette::of(this);
    tile->setStyleSheet(QStringLiteral("background: %1;").arg(ThemeStyle::css(palette.brokenImageTile())));
    tile->setPixmap(AppFonts::icon(QStringLiteral("broken_image"), QColor::fromRgba(palette.brokenImageIcon()), 50).pixmap(50, 50));
    column->addWidget(tile, 0, Qt::AlignCenter);
    column->addStretch(1);
    m_imageView = tile;
    return holder;
}

} // namespace nestova
