#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QSharedPointer>
#include <QWidget>

#include "tool/blob_storage.h"

class QCustomPlot;
class QCPAxisTickerText;
class QCPGraph;
class QLabel;
class QTableWidget;

namespace nexora {

// The column titles of the storage table, in order.
inline constexpr const char *StorageColumns[] = {"Series", "Values", "Stored",    "Expanded", "Blocks", "File bytes",
                                                 "Headers", "Tails", "p50", "p90", "p99"};
inline constexpr const char *WhatIfChartTitle = "BLOB file by block size";

// The window's second pane, below the histogram's controls: a table of the storage
// figures, one row per series run so far (rows stay as the series do; the check list does
// not hide them), and a small chart of the last run's BLOB file size against the block
// size, with the table's block size and the suggested one marked, and a line naming both.
// Owns its controls. The GUI thread only.
class TStoragePane : public QWidget {
public:
  explicit TStoragePane(QWidget *parent);

  // Adds the row of a series: its name and its figures.
  void AddFigures(const QString &series, const TBlobStorageFigures &figures);
  // Shows the table's what-if of a run on a table of the block size.
  void ShowWhatIf(const TTableWhatIf &whatIf, std::int32_t tableBlockSize);

  QTableWidget *StorageTable1;
  QCustomPlot *WhatIfChart1;
  QLabel *SuggestionLabel1;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void PlaceControls();

  QCPGraph *sizes_;
  QCPGraph *current_;
  QCPGraph *suggested_;
  QSharedPointer<QCPAxisTickerText> sizeTicker_;
};

} // namespace nexora
