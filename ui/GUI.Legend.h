// TfmLegend: a small tool window that explains the seven status images of the host table.
// It frees itself when closed.
#pragma once

#include <QWidget>

#include <string>

class QShowEvent;

namespace orv {

class TVetraStringTree;
namespace arbolith {
class TCustomImageList;
}

// The legend text of a row (translated), empty outside the seven rows.
[[nodiscard]] std::string LegendText(int64_t index);

class TfmLegend : public QWidget {
public:
  // Images: the host table's status images (the main window keeps them).
  TfmLegend(QWidget* owner, arbolith::TCustomImageList* images);

  TVetraStringTree* stLegend;

protected:
  // The first show centres the window on its owner's window, kept on the owner's screen.
  void showEvent(QShowEvent* event) override;

private:
  bool FPlaced = false;
};

}  // namespace orv
