#pragma once

#include <QAbstractTableModel>
#include <QRgb>

#include "app/screens/shared/document_viewer_screen.h"

namespace nestova {

// One worksheet as a table: a first column "#" with the row numbers, then one column per column
// of the sheet's longest row (at least one), headed A, B, … AA …; shorter rows end in empty cells.
class SheetTableModel : public QAbstractTableModel {
public:
    explicit SheetTableModel(QObject *parent = nullptr);

    void setSheet(const SpreadsheetSheet &sheet, QRgb textColor, QRgb rowNumberColor);
    // The sheet's column count: its longest row, at least 1.
    int sheetColumns() const { return m_columns; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    SpreadsheetSheet m_sheet;
    int m_columns = 1;
    QRgb m_textColor = 0xFF000000;
    QRgb m_rowNumberColor = 0xFF666666;
};

} // namespace nestova
