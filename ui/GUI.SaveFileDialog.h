// The file dialog of every command that writes a file the user names (Save As, Export
// Configuration, a table's Save to File): it gives the file the command will write and asks
// before that file is replaced, naming it.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "engine/General.KeptFile.h"

namespace orv {

// The file it gives is the name its field shows made the file the command writes (FileFor,
// from that name, absolute, and the 1-based index of the chosen filter), not the file its
// list selected: the list selects a matching file of another format while a name is typed and
// keeps it when the type changes. Before a file is written over it asks (ReplaceQuestion),
// naming the file that will be written, unless the command refuses that file anyway; No keeps
// the dialog open and the file as it is. What the question was about (or, where none was
// asked, what stood there: nothing) is kept for the command's write, which replaces only that
// (Asked). A name that is a folder's (or a link to one) opens the folder.
class TSaveFileDialog : public QFileDialog {
public:
  using TFileFor = std::function<QString(const QString& name, int filterIndex)>;
  // Whether the command refuses to write Target (the file it would write over is one it never
  // replaces), by the command's own rule: nothing is asked about it, and the command says why.
  using TRefused = std::function<bool(const QString& target)>;

  // Suffixes: the extension the dialog's own list offers a name typed without one, for each
  // filter in order.
  TSaveFileDialog(QWidget* parent, const QString& title, const QStringList& filters, const QStringList& suffixes,
                  TFileFor fileFor, TRefused refused = {});

  // The file to write and the 1-based index of its filter, once accepted, and what stood there
  // when the user was asked (or, with no question, when the name was accepted): the write's
  // asked (WriteKeptFile).
  QString Chosen;
  int ChosenFilter = 1;
  TKeptFileLook Asked;

  void accept() override;

  // The question before the file looked at is written, empty where there is nothing to ask:
  // "<name> already exists. Do you want to replace it?" for a file there; for a link there
  // (kept files are written through links, see WriteKeptFile), "<name> is a link to <file>. Do
  // you want to replace that file?", or, where that file does not exist, "... which does not
  // exist. Do you want to create that file?". Nothing is asked where nothing is there, nor where
  // a file of another kind is (a FIFO, a device), nor about one of the program's own files (the
  // open database by whatever name, OwnFileRefusal): the command refuses those and says so.
  [[nodiscard]] static QString ReplaceQuestion(const TKeptFileLook& looked);

private:
  [[nodiscard]] int FilterIndex(const QString& filter) const;

  QStringList FFilters;
  TFileFor FFileFor;
  TRefused FRefused;
};

// The one rule by which a typed name takes an extension, for every command that writes a file
// the user names. Name followed by Suffix (an extension without its dot): a name that ends in a
// dot has no extension yet, and that dot is the one before it ("report." gives "report.txt",
// as "report" does; never "report..txt", a name nobody types on purpose).
[[nodiscard]] QString AppendExtension(const QString& name, const QString& suffix);
// Name as typed when its file name has an extension (text after its last dot, as QFileInfo
// reads it: "hosts.2024", ".profile"), else AppendExtension of Suffix.
[[nodiscard]] QString WithExtension(const QString& name, const QString& suffix);

}  // namespace orv
