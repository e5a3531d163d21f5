// The file dialog of every command that writes a file the user names (Save As, Export
// Configuration, a table's Save to File): it gives the file the command will write and asks
// before that file is replaced, naming it.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

namespace orv {

// The file it gives is the name its field shows made the file the command writes (FileFor,
// from that name, absolute, and the 1-based index of the chosen filter), not the file its
// list selected: the list selects a matching file of another format while a name is typed and
// keeps it when the type changes. Before a file is replaced (one of any kind, or a link,
// wherever it points) it asks "<name> already exists. Do you want to replace it?", naming the
// file that will be written; No keeps the dialog open and the file as it is. A name that is a
// folder's opens the folder.
class TSaveFileDialog : public QFileDialog {
public:
  using TFileFor = std::function<QString(const QString& name, int filterIndex)>;

  // Suffixes: the extension the dialog's own list offers a name typed without one, for each
  // filter in order.
  TSaveFileDialog(QWidget* parent, const QString& title, const QStringList& filters, const QStringList& suffixes,
                  TFileFor fileFor);

  // The file to write and the 1-based index of its filter, once accepted.
  QString Chosen;
  int ChosenFilter = 1;

  void accept() override;

private:
  [[nodiscard]] int FilterIndex(const QString& filter) const;

  QStringList FFilters;
  TFileFor FFileFor;
};

}  // namespace orv
