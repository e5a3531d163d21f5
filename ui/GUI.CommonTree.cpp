#include "ui/GUI.CommonTree.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>

#include "base/Base.Exception.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/General.KeptFile.h"
#include "reporting/Reporting.TXT.h"
#include "ui/GUI.CommandErrors.h"
#include "ui/GUI.FormTranslate.h"
#include "ui/GUI.SaveFileDialog.h"

namespace orv {

using orv::arbolith::TVTHeaderOptions;
using orv::arbolith::TVTHeaderOption;
using orv::arbolith::TCustomVetraTreeOptions;
using orv::arbolith::TVTAutoOptions;
using orv::arbolith::TVTAutoOption;
using orv::arbolith::TVTMiscOptions;
using orv::arbolith::TVTMiscOption;
using orv::arbolith::TVTPaintOptions;
using orv::arbolith::TVTPaintOption;
using orv::arbolith::TVTSelectionOptions;
using orv::arbolith::TVTSelectionOption;
using orv::arbolith::TVSTTextType;
using orv::arbolith::NoColumn;
using orv::arbolith::TBaseVetraTree;
using orv::arbolith::TPoint;
using orv::arbolith::TVetraTreeColumns;
using orv::arbolith::TVTColumnOption;
using orv::arbolith::TVTColumnOptions;

namespace {

QString Tr(const char* text) { return QString::fromStdString(Lang().GetItemName(text)); }

// Cuts characters below code 33 (control characters and the space) from the end.
std::string TrimRightControls(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.pop_back();
  return s;
}

// The letter after a caption's single "&" (lower case), empty when it has none.
QString AccessKeyOf(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return caption.mid(i + 1, 1).toLower();
    ++i;
  }
  return {};
}

// Text as a menu caption with an access key that Taken does not hold yet (added to it): its
// first such letter of a script a keyboard types directly, else a letter of A to Z in
// parentheses after it, as the languages written without such letters show them.
QString WithAccessKey(const QString& text, QString& taken) {
  QString caption = text;
  caption.replace("&", "&&");
  for (qsizetype i = 0; i < caption.size(); ++i) {
    const QChar c = caption[i];
    const bool typed = c.script() == QChar::Script_Latin || c.script() == QChar::Script_Cyrillic ||
                       c.script() == QChar::Script_Greek || c.isDigit();
    if (!typed || !c.isLetterOrNumber() || taken.contains(c.toLower())) continue;
    taken += c.toLower();
    return caption.insert(i, '&');
  }
  for (char16_t c = u'a'; c <= u'z'; ++c) {
    if (taken.contains(QChar(c))) continue;
    taken += QChar(c);
    return caption + "(&" + QChar(c).toUpper() + ")";
  }
  return caption;
}

}  // namespace

TVetraStringTree::TVetraStringTree(QWidget* Parent) : orv::arbolith::TVetraStringTree(Parent) {
  SetNodeDataSize(static_cast<int32_t>(sizeof(void*)));
  TVTHeaderOptions options = Header().Options();
  options.Include(TVTHeaderOption::hoDblClickResize);
  Header().SetOptions(options);
  // The row the keyboard is at is framed while the tree has the keyboard: the arrows move
  // from the row the user sees.
  TVTPaintOptions paint = TreeOptions().PaintOptions();
  paint.Exclude(TVTPaintOption::toHideFocusRect);
  TreeOptions().SetPaintOptions(paint);
}

TVetraStringTree::~TVetraStringTree() {
  // The handlers read this class's members: nodes go while they still exist.
  Clear();
}

void TVetraStringTree::SetCapabilities(const TTreeCapabilities& Value) {
  FCapabilities = Value;
  TCustomVetraTreeOptions& o = TreeOptions();
  if (Value.Contains(TTreeCapability::tcDragReorder)) {
    DragMode = TDragMode::dmAutomatic;
    TVTAutoOptions autoOptions = o.AutoOptions();
    autoOptions.Exclude(TVTAutoOption::toAutoDeleteMovedNodes);
    o.SetAutoOptions(autoOptions);
    TVTMiscOptions misc = o.MiscOptions();
    misc.Include(TVTMiscOption::toFullRowDrag);
    o.SetMiscOptions(misc);
  }
  if (Value.Contains(TTreeCapability::tcCheckBoxes)) {
    TVTMiscOptions misc = o.MiscOptions();
    misc.Include(TVTMiscOption::toCheckSupport);
    o.SetMiscOptions(misc);
  }
  if (!Value.Contains(TTreeCapability::tcTreeLines)) {
    TVTPaintOptions paint = o.PaintOptions();
    paint.Exclude(TVTPaintOption::toShowRoot);
    o.SetPaintOptions(paint);
  }
  if (Value.Contains(TTreeCapability::tcHeaderSort)) {
    TVTHeaderOptions h = Header().Options();
    h.Include(TVTHeaderOption::hoVisible).Include(TVTHeaderOption::hoHeaderClickAutoSort);
    Header().SetOptions(h);
  }
  if (Value.Contains(TTreeCapability::tcHeader)) {
    TVTHeaderOptions h = Header().Options();
    h.Include(TVTHeaderOption::hoVisible);
    Header().SetOptions(h);
  }
  if (Value.Contains(TTreeCapability::tcMultiSelect)) {
    TVTSelectionOptions s = o.SelectionOptions();
    s.Include(TVTSelectionOption::toMultiSelect);
    o.SetSelectionOptions(s);
  }
  if (Value.Contains(TTreeCapability::tcCopyMenu) && FCopyKey == nullptr) {
    FCopyKey = new QAction(this);
    FCopyKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    FCopyKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(FCopyKey, &QAction::triggered, this, [this] {
      if (CanCopyLines()) CopyLineActionExecute(nullptr);
    });
    addAction(FCopyKey);
  }
}

TVetraStringTree::PTreeItem TVetraStringTree::GetNodeData(PVetraNode Node) {
  return static_cast<PTreeItem>(TBaseVetraTree::GetNodeData(Node));
}

void TVetraStringTree::SetNodeData(PVetraNode Node, void* Item) {
  if (PTreeItem data = GetNodeData(Node)) *data = Item;
}

void* TVetraStringTree::GetNodeItem(PVetraNode Node) {
  PTreeItem data = GetNodeData(Node);
  return data != nullptr ? *data : nullptr;
}

void TVetraStringTree::GetStrings(bool SelectedOnly, QStringList& List, TColumnIndex Column) {
  const int32_t lastColumn = std::max(Header().Columns().Count() - 1, 0);
  auto cellOf = [&](PVetraNode node, TColumnIndex column) {
    std::string cell;
    DoGetText(node, column, TVSTTextType::ttNormal, cell);
    if (OnGetCopyText) OnGetCopyText(node, column, cell);
    // A tab or a line break inside a cell would split it into two cells or two lines, which
    // read back as other rows: every control character shows as its symbol, as the text
    // report shows it.
    return EncodeUtf8(TextCell(cell));
  };
  auto lineOf = [&](PVetraNode node) {
    std::string line;
    if (Column == NoColumn) {
      for (TColumnIndex c = 0; c <= lastColumn; ++c) {
        if (c > 0) line += '\t';
        line += cellOf(node, c);
      }
    } else {
      line = cellOf(node, Column);
    }
    List.append(QString::fromStdString(TrimRightControls(std::move(line))));
  };
  if (SelectedOnly) {
    for (PVetraNode node : SelectedNodes()) lineOf(node);
  } else {
    for (PVetraNode node : VisibleNodes()) lineOf(node);
  }
}

void TVetraStringTree::CreateCustomMenu(QMenu* Menu) {
  if (FMenuBuilt) return;
  if (!Menu->actions().isEmpty()) Menu->addSeparator();
  auto lineAction = [this](QMenu* owner, const QString& caption, int tag) {
    QAction* a = owner->addAction(caption);
    a->setData(tag);
    QObject::connect(a, &QAction::triggered, owner, [this, a] {
      if (CanCopyLines()) CopyLineActionExecute(a);
    });
    FLineActions.push_back(a);
    return a;
  };
  QMenu* copy = Menu->addMenu(QString());
  SetActionText(copy->menuAction(), "&Copy");
  copy->menuAction()->setData(-1);
  FLineActions.push_back(copy->menuAction());
  QAction* line = lineAction(copy, QString(), -1);
  SetActionText(line, "Copy &Line");
  line->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  if (Header().Columns().Count() > 1) {
    copy->addSeparator();
    // The columns' captions are the user's to read, not texts of the table: each takes the
    // first of its letters that no item before it took.
    QString taken = AccessKeyOf(line->text());
    for (TColumnIndex c = 0; c < Header().Columns().Count(); ++c)
      lineAction(copy, WithAccessKey(QString::fromStdString(Header().Columns()[c].GetText()), taken), c);
  }
  QAction* all = Menu->addAction(QString());
  SetActionText(all, "Copy &All");
  all->setData(0);
  QObject::connect(all, &QAction::triggered, Menu, [this] {
    if (CanCopyAll()) CopyAllActionExecute();
  });
  QAction* save = Menu->addAction(QString());
  SetActionText(save, "&Save to File...");
  save->setData(0);
  QObject::connect(save, &QAction::triggered, Menu, [this] {
    if (!CanCopyAll()) return;
    // A file that cannot be written is reported as every command's error is; nothing is
    // thrown out of the menu.
    RunUICommand(this, [this] { SaveToFileActionExecute(); });
  });
  FAllActions = {all, save};
  // The items follow the tree's state whenever the menu opens.
  QObject::connect(Menu, &QMenu::aboutToShow, Menu, [this] { UpdateCopyActions(); });
  FMenuBuilt = true;
}

// Whether GetStrings has a row to copy: a selected one, or one shown.
bool TVetraStringTree::CanCopyLines() { return SelectedNodes().begin() != nullptr; }

bool TVetraStringTree::CanCopyAll() { return VisibleNodes().begin() != nullptr; }

void TVetraStringTree::UpdateCopyActions() {
  const bool lines = CanCopyLines();
  const bool all = CanCopyAll();
  for (QAction* a : FLineActions) a->setEnabled(lines);
  for (QAction* a : FAllActions) a->setEnabled(all);
}

// The lines are copied as written: a row whose first cell is empty keeps the tab that starts it.
void TVetraStringTree::CopyLineActionExecute(QAction* Action) {
  QStringList lines;
  GetStrings(true, lines, Action != nullptr ? Action->data().toInt() : NoColumn);
  QApplication::clipboard()->setText(lines.join('\n'));
}

void TVetraStringTree::CopyAllActionExecute() {
  QStringList lines;
  GetStrings(false, lines, NoColumn);
  QApplication::clipboard()->setText(lines.join('\n'));
}

void TVetraStringTree::SaveToFileActionExecute(const QString& FileName) {
  // The rows the user chose to save, as shown then: a refresh while the dialog is open (a status
  // that leaves the filter, a host removed) changes neither what is written nor whether it is.
  QStringList lines;
  GetStrings(false, lines, NoColumn);
  QString name = FileName;
  // The lines replace only what the question was about, or what stood there when the name was
  // given.
  TKeptFileLook asked;
  if (name.isEmpty()) {
    // A name typed without an extension is a text file's; the dialog asks about that file.
    const auto textFile = [](const QString& typed, int) { return WithExtension(typed, "txt"); };
    TSaveFileDialog dialog(nullptr, Tr("Save to File"), {Tr("Text files (*.txt)"), Tr("All files (*.*)")},
                           {"txt", "txt"}, textFile);
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen.isEmpty()) return;
    name = dialog.Chosen;
    asked = std::move(dialog.Asked);
  } else {
    asked = LookAtKeptFile(name.toStdString());
  }
  QString text;
  for (const QString& l : lines) text += l + '\n';
  // A file the user keeps: all of the new lines replace an older file, or none do.
  try {
    WriteKeptFile(name.toStdString(), text.toUtf8().toStdString(), &asked);
  } catch (const EKeptFile& e) {
    throw Exception(LangFormat("Cannot save the table to %s: %s", {name.toStdString(), e.Told(name.toStdString())}));
  }
}

QMenu* TVetraStringTree::DoGetPopupMenu(PVetraNode Node, TColumnIndex Column, TPoint Position) {
  QMenu* menu = orv::arbolith::TVetraStringTree::DoGetPopupMenu(Node, Column, Position);
  if (!FCapabilities.Contains(TTreeCapability::tcCopyMenu) || menu != nullptr) return menu;
  if (FCopyMenu == nullptr) FCopyMenu = new QMenu(this);
  CreateCustomMenu(FCopyMenu);
  return FCopyMenu;
}

void TVetraStringTree::DoPopupMenu(PVetraNode Node, TColumnIndex Column, TPoint Position) {
  if (PopupMenu == nullptr) {
    orv::arbolith::TVetraStringTree::DoPopupMenu(Node, Column, Position);
    return;
  }
  // Without a focused row the menu opens at the rows' top left corner.
  PopupMenu->popup(viewport()->mapToGlobal(QPoint(std::max(Position.X, 0), std::max(Position.Y, 0))));
}

void TVetraStringTree::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F10 && Event->modifiers() == Qt::ShiftModifier) {
    QKeyEvent menuKey(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
    orv::arbolith::TVetraStringTree::keyPressEvent(&menuKey);
    Event->accept();
    return;
  }
  // Return on a row does what a double click on it does, to the row alone.
  const Qt::KeyboardModifiers plain = Event->modifiers() & ~Qt::KeypadModifier;
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && plain == Qt::NoModifier &&
      GetFocusedNode() != nullptr && OnNodeDblClick) {
    PVetraNode node = GetFocusedNode();
    if (!GetSelected(node) || GetSelectedCount() != 1) {
      ClearSelection();
      SetSelected(node, true);
    }
    THitInfo hit;
    hit.HitNode = node;
    hit.HitPositions.Include(orv::arbolith::THitPosition::hiOnItem);
    hit.HitColumn = GetFocusedColumn();
    OnNodeDblClick(*this, hit);
    Event->accept();
    return;
  }
  orv::arbolith::TVetraStringTree::keyPressEvent(Event);
}

void TVetraStringTree::focusInEvent(QFocusEvent* Event) {
  orv::arbolith::TVetraStringTree::focusInEvent(Event);
  // The keyboard starts at a row the user can see: the first selected one shown, else the
  // first row shown. A row the filter hides is never the keyboard's.
  PVetraNode focused = GetFocusedNode();
  if (focused != nullptr && GetFullyVisible(focused)) return;
  PVetraNode start = nullptr;
  for (PVetraNode n = GetFirstSelected(); n != nullptr && start == nullptr; n = GetNextSelected(n))
    if (GetFullyVisible(n)) start = n;
  if (start == nullptr) start = GetFirstVisible();
  if (start != nullptr) SetFocusedNode(start);
}

bool TVetraStringTree::viewportEvent(QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonRelease)
    FLastMouseButton = static_cast<QMouseEvent*>(Event)->button();
  const bool result = orv::arbolith::TVetraStringTree::viewportEvent(Event);
  // The client area is the viewport's: the columns follow once it has its new size.
  if (Event->type() == QEvent::Resize) ResizeColumns();
  return result;
}

void TVetraStringTree::ResizeColumns() {
  // A column that grows can take a scroll bar away, which resizes the viewport again: that size
  // is taken by the growing that runs (one more round), not by a nested one working on
  // half-grown columns, which made the columns overshoot the width.
  if (FResizingColumns) {
    FResizeColumnsAgain = true;
    return;
  }
  TVetraTreeColumns& columns = Header().Columns();
  if (columns.Count() == 0) return;
  FResizingColumns = true;
  struct TLeave {
    bool& Flag;
    ~TLeave() { Flag = false; }
  } leave{FResizingColumns};
  for (int round = 0; round < 3; ++round) {
    FResizeColumnsAgain = false;
    int32_t sum = 0;
    for (TColumnIndex c = 0; c < columns.Count(); ++c)
      if (columns[c].Options().Contains(TVTColumnOption::coVisible)) sum += columns[c].Width();
    const int32_t available = ClientWidth() - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (sum < available)
      Header().ResizeColumns(available - sum, 0, columns.Count() - 1, TVTColumnOptions{TVTColumnOption::coVisible});
    if (!FResizeColumnsAgain) break;
  }
}

int32_t TVetraStringTree::DoCompare(PVetraNode Node1, PVetraNode Node2, TColumnIndex Column) {
  if (OnCompareNodes) {
    int32_t result = 0;
    OnCompareNodes(*this, Node1, Node2, Column, result);
    return result;
  }
  std::string a, b;
  DoGetText(Node1, Column, TVSTTextType::ttNormal, a);
  DoGetText(Node2, Column, TVSTTextType::ttNormal, b);
  return CompareText(a, b);
}

}  // namespace orv
