/*
 * Presents a worksheet to Qt's table views, with a row-number column put before the sheet's own.
 * setSheet() copies the sheet and measures its longest row; the counts, cells and headers are then
 * answered from that copy. Model column 0 is the number, so model column n reads cell n - 1.
 */
#include "app/screens/shared/sheet_table_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>

namespace nestova {

SheetTableModel::SheetTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void SheetTableModel::setSheet(const SpreadsheetSheet &sheet, QRgb textColor, QRgb rowNumberColor)
{
    // The reset makes views drop their indexes, since row and column counts may both change here.
    beginResetModel();
    m_sheet = sheet;
    // Starting at 1 keeps one sheet column even when there are no rows.
    m_columns = 1;
    for (const QStringList &row : m_sheet.rows)
        m_columns = std::max(m_columns, int(row.size()));
    m_textColor = textColor;
    m_rowNumberColor = rowNumberColor;
    endResetModel();
}

// Cells have no children, so a valid parent has neither rows nor columns.
int SheetTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_sheet.rows.size()); }

// A longest row of 3 cells gives 4 columns, with the number column.
int SheetTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_columns + 1; }

QVariant SheetTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_sheet.rows.size())
        return {};
    const bool number = index.column() == 0;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        if (number)
            return QString::number(index.row() + 1);
        const QStringList &row = m_sheet.rows.at(index.row());
        // In a row of 2 cells, column 3 asks for cell 2, which is past the end and reads as empty.
        return index.column() - 1 < row.size() ? row.at(index.column() - 1) : QString();
    }
    case Qt::FontRole:
        if (number) {
            QFont font;
            font.setWeight(QFont::Bold);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        return QBrush(QColor::fromRgba(number ? m_rowNumberColor : m_textColor));
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant SheetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Section 1 is the first sheet column, so columnName() is given numbers that start at 1.
        return section == 0 ? QStringLiteral("#") : DocumentViewerScreen::columnName(section);
    case Qt::FontRole: {
        QFont font;
        font.setWeight(QFont::ExtraBold);
        return font;
    }
    case Qt::ForegroundRole:
        return QBrush(QColor::fromRgba(m_textColor));
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags SheetTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Editable only so that a cell's text can be selected and copied in place; the editor is read-only.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

} // namespace nestova
