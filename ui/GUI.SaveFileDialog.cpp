#include "ui/GUI.SaveFileDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>

#include <filesystem>
#include <string>
#include <utility>

#include "engine/Common.Lang.h"
#include "engine/General.KeptFile.h"
#include "ui/GUI.FormTranslate.h"

namespace orv {

TSaveFileDialog::TSaveFileDialog(QWidget* parent, const QString& title, const QStringList& filters,
                                 const QStringList& suffixes, TFileFor fileFor, TRefused refused)
    : QFileDialog(parent, title), FFilters(filters), FFileFor(std::move(fileFor)), FRefused(std::move(refused)) {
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
  // What the question is about, and what Yes lets the command replace: looked at before it is
  // asked, so that a file changed while it is open is not replaced.
  TKeptFileLook looked = LookAtKeptFile(target.toStdString());
  // A question whose Yes the command would refuse is not asked: the command says why at once.
  const bool refused = FRefused && FRefused(target);
  if (const QString question = refused ? QString() : ReplaceQuestion(looked); !question.isEmpty()) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
  }
  Chosen = target;
  ChosenFilter = index;
  Asked = std::move(looked);
  QDialog::accept();
}

QString TSaveFileDialog::ReplaceQuestion(const TKeptFileLook& looked) {
  const std::string name = std::filesystem::path(looked.Path).filename().string();
  // The file the command writes: a link's own name stays, and the file it names is written. A
  // link that cannot be followed is not asked about: the command says why.
  const std::string& written = looked.Target;
  if (written.empty()) return {};
  // Nor about one of the program's own files (the open database by any name), which no command
  // writes over: the command says why at once.
  if (!OwnFileRefusal(looked.Path).empty()) return {};
  // A file of another kind is never replaced, and the command says so: nothing to ask.
  if (looked.File.Exists && !looked.Regular) return {};
  std::string question;
  if (!looked.Link) {
    if (looked.File.Exists) question = LangFormat("%s already exists. Do you want to replace it?", {name});
  } else if (looked.File.Exists) {
    question = LangFormat("%s is a link to %s. Do you want to replace that file?", {name, written});
  } else {
    question =
        LangFormat("%s is a link to %s, which does not exist. Do you want to create that file?", {name, written});
  }
  return QString::fromStdString(question);
}

int TSaveFileDialog::FilterIndex(const QString& filter) const { return static_cast<int>(FFilters.indexOf(filter)) + 1; }

QString AppendExtension(const QString& name, const QString& suffix) {
  return name.endsWith('.') ? name + suffix : name + '.' + suffix;
}

QString WithExtension(const QString& name, const QString& suffix) {
  return QFileInfo(name).suffix().isEmpty() ? AppendExtension(name, suffix) : name;
}

}  // namespace orv
