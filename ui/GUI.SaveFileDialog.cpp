#include "ui/GUI.SaveFileDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>

#include <utility>

#include "engine/Common.Lang.h"
#include "ui/GUI.FormTranslate.h"

namespace orv {

TSaveFileDialog::TSaveFileDialog(QWidget* parent, const QString& title, const QStringList& filters,
                                 const QStringList& suffixes, TFileFor fileFor)
    : QFileDialog(parent, title), FFilters(filters), FFileFor(std::move(fileFor)) {
  // The question is ours, about the file that will be written.
  setOptions(QFileDialog::Options(FileDialogOptions()) | QFileDialog::DontConfirmOverwrite);
  setAcceptMode(QFileDialog::AcceptSave);
  setNameFilters(filters);
  if (!suffixes.isEmpty()) setDefaultSuffix(suffixes[0]);
  connect(this, &QFileDialog::filterSelected, this, [this, suffixes](const QString& filter) {
    const int index = FilterIndex(filter);
    if (index >= 1 && index <= suffixes.size()) setDefaultSuffix(suffixes[index - 1]);
    // A file the list selected for the name of the format before is not this format's.
    if (auto* list = findChild<QAbstractItemView*>("listView"); list != nullptr && list->selectionModel() != nullptr)
      list->selectionModel()->clearSelection();
  });
}

void TSaveFileDialog::accept() {
  auto* edit = findChild<QLineEdit*>("fileNameEdit");
  QString shown = edit != nullptr ? edit->text() : QString();
  if (shown.startsWith("~/")) shown = QDir::homePath() + shown.mid(1);
  const QString path = shown.isEmpty() ? QString() : QDir(directory()).absoluteFilePath(shown);
  // No name, or a folder's: the dialog opens the folder as it does.
  if (path.isEmpty() || QFileInfo(path).isDir()) {
    QFileDialog::accept();
    return;
  }
  const int index = FilterIndex(selectedNameFilter());
  const QString target = FFileFor(path, index);
  const QFileInfo file(target);
  if (file.isDir()) {
    setDirectory(target);
    if (edit != nullptr) edit->clear();
    return;
  }
  // A link counts whatever it points to (nothing, too): the command replaces what it names.
  if (file.exists() || file.isSymLink()) {
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QString::fromStdString(
                        LangFormat("%s already exists. Do you want to replace it?", {file.fileName().toStdString()})),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
  }
  Chosen = target;
  ChosenFilter = index;
  QDialog::accept();
}

int TSaveFileDialog::FilterIndex(const QString& filter) const { return static_cast<int>(FFilters.indexOf(filter)) + 1; }

}  // namespace orv
