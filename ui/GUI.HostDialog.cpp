#include "ui/GUI.HostDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "base/Base.Strings.h"
#include "engine/Core.HostManager.h"
#include "ui/GUI.FormTranslate.h"

namespace orv {

TfmHostDialog::TfmHostDialog(QWidget* owner)
    : QDialog(owner),
      leAddress(new QLineEdit(this)),
      leDisplayName(new QLineEdit(this)),
      lbPort(new QLabel("Port", this)),
      sePort(new QSpinBox(this)),
      cbPortPreset(new QComboBox(this)),
      lbAddressProblem(new QLabel(this)),
      lbPortProblem(new QLabel(this)),
      btOK(new QPushButton("Add Host", this)),
      btCancel(new QPushButton("Cancel", this)) {
  setWindowTitle("Add Host");
  setFixedSize(385, 240);
  auto* lbAddress = new QLabel("Host address", this);
  auto* lbDisplayName = new QLabel("Display name", this);
  lbAddress->setBuddy(leAddress);
  lbDisplayName->setBuddy(leDisplayName);
  leAddress->setPlaceholderText("e.g. example.com or 192.168.1.1");
  leDisplayName->setPlaceholderText("Optional");
  sePort->setRange(1, 65535);
  sePort->setValue(443);
  cbPortPreset->addItems({"HTTPS (443)", "SMTPS (465)", "IMAPS (993)", "POP3S (995)", "Alt-HTTPS (8443)",
                          "MQTTS (8883)", "Custom"});
  MarkFixedList(cbPortPreset);
  // The reason an address is refused, under the field; translated where it is made.
  for (QLabel* problem : {lbAddressProblem, lbPortProblem}) {
    problem->setWordWrap(true);
    problem->hide();
    KeepUntranslated(problem);
  }
  btOK->setDefault(true);
  btOK->setEnabled(false);

  auto* fields = new QGridLayout;
  fields->addWidget(lbAddress, 0, 0, 1, 2);
  fields->addWidget(leAddress, 1, 0, 1, 2);
  fields->addWidget(lbAddressProblem, 2, 0, 1, 2);
  fields->addWidget(lbDisplayName, 3, 0, 1, 2);
  fields->addWidget(leDisplayName, 4, 0, 1, 2);
  fields->addWidget(lbPort, 5, 0, 1, 2);
  fields->addWidget(sePort, 6, 0);
  fields->addWidget(cbPortPreset, 6, 1);
  fields->addWidget(lbPortProblem, 7, 0, 1, 2);
  fields->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addStretch(1);
  layout->addLayout(buttons);
  setTabOrder(leAddress, leDisplayName);
  setTabOrder(leDisplayName, sePort);
  setTabOrder(sePort, cbPortPreset);
  setTabOrder(cbPortPreset, btOK);
  setTabOrder(btOK, btCancel);

  connect(leAddress, &QLineEdit::textChanged, this, [this] { LeAddressChange(); });
  connect(cbPortPreset, &QComboBox::currentIndexChanged, this, [this](int index) { CbPortPresetChange(index); });
  connect(sePort, &QSpinBox::valueChanged, this, [this](int port) {
    SelectPreset(port);
    UpdateProblems();
  });
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateForm(this);
}

bool TfmHostDialog::AddressAsStored() const { return FStoredAddress && leAddress->text() == FShownAddress; }

bool TfmHostDialog::PortAsStored() const { return FPortStored && sePort->value() == 0; }

std::string TfmHostDialog::GetAddress() const {
  // The field may not hold every byte of a stored address (a NUL, a line break): the address
  // left as shown is the one stored.
  if (AddressAsStored()) return *FStoredAddress;
  return std::string(Trim(leAddress->text().toStdString()));
}

std::string TfmHostDialog::GetDisplayName() const {
  if (FStoredDisplayName && leDisplayName->text() == FShownDisplayName) return *FStoredDisplayName;
  return std::string(Trim(leDisplayName->text().toStdString()));
}

int32_t TfmHostDialog::GetPort() const { return sePort->value(); }

QString TfmHostDialog::AddressProblem() const {
  const std::string address = GetAddress();
  const THostAddressCheck check = CheckHostAddress(address);
  // An empty field the user is still to fill is no fault to point at; a stored empty one is.
  if (check.Fault == THostAddressFault::hafEmpty && address.empty() && !AddressAsStored()) return {};
  return QString::fromStdString(HostAddressFaultText(check, TAddressAdvice::aaHostDialog));
}

QString TfmHostDialog::PortProblem() const {
  if (!PortAsStored()) return {};
  return QString::fromStdString(HostPortFaultText(CheckHost(GetAddress(), FStoredPort)));
}

void TfmHostDialog::LeAddressChange() { UpdateProblems(); }

void TfmHostDialog::UpdateProblems() {
  const QString addressProblem = AddressProblem(), portProblem = PortProblem();
  lbAddressProblem->setText(addressProblem);
  lbAddressProblem->setVisible(!addressProblem.isEmpty());
  lbPortProblem->setText(portProblem);
  lbPortProblem->setVisible(!portProblem.isEmpty());
  // Edit saves what the user left as stored as it is stored; anything typed, and anything a
  // new host would get, must be taken by the rule.
  const bool addressTaken = (FEditMode && AddressAsStored()) || (!GetAddress().empty() && addressProblem.isEmpty());
  const bool portTaken = FEditMode || !PortAsStored();
  btOK->setEnabled(addressTaken && portTaken);
  // The reasons take room of their own: the dialog grows to show them, never squeezes them.
  setFixedHeight(std::max(240, layout()->totalHeightForWidth(width())));
}

void TfmHostDialog::CbPortPresetChange(int index) {
  if (index >= 0 && index < static_cast<int>(std::size(kPortPresets))) sePort->setValue(kPortPresets[index]);
}

void TfmHostDialog::SelectPreset(int32_t port) {
  int index = static_cast<int>(std::size(kPortPresets));  // "Custom"
  for (int i = 0; i < static_cast<int>(std::size(kPortPresets)); ++i)
    if (kPortPresets[i] == port) index = i;
  const QSignalBlocker quiet(cbPortPreset);
  cbPortPreset->setCurrentIndex(index);
}

void TfmHostDialog::FillFrom(const THost& host) {
  const QSignalBlocker quiet(leAddress);
  leAddress->setText(QString::fromStdString(host.Address));
  FStoredAddress = host.Address;
  FShownAddress = leAddress->text();
  leDisplayName->setText(QString::fromStdString(host.DisplayName));
  FStoredDisplayName = host.DisplayName;
  FShownDisplayName = leDisplayName->text();
  // A stored port the box cannot hold (outside 1-65535, beyond 32 bits, or no number) is
  // shown as it is stored, in place of the box's 0, and never turned into the nearest port:
  // a value below the box's range would be raised to 1, one above lowered to 65535.
  const THostPort stored = host.PortToJudge();
  FPortStored = CheckHost(host.Address, stored).Port != THostPortFault::hpfNone;
  FStoredPort = stored;
  if (FPortStored) {
    sePort->setMinimum(0);
    // A text shows as stored and NULL as a dash, never as a number the row does not hold.
    sePort->setSpecialValueText(stored.Number ? QString::number(*stored.Number)
                                : stored.Text ? QString::fromStdString(*stored.Text)
                                              : QStringLiteral("\u2014"));
    sePort->setValue(0);
  } else {
    sePort->setValue(host.Port);
  }
  SelectPreset(sePort->value());
  // A stored address the dialog would not take (written before it checked, or by another
  // program) is shown with its reason.
  UpdateProblems();
}

void TfmHostDialog::SetEditMode(const THost& host) {
  SetFormText(this, "Edit Host");
  SetFormText(btOK, "Save");
  FEditMode = true;
  FillFrom(host);
}

void TfmHostDialog::SetDuplicateMode(const THost& host) {
  SetFormText(this, "Duplicate Host");
  SetFormText(btOK, "Add Host");
  FillFrom(host);
}

THostEdit TfmHostDialog::ChangesTo(const THost& host) const {
  THostEdit edit;
  // The host holds its address without the blanks around it: the same address typed again,
  // or with blanks, leaves the stored one as it is.
  if (!AddressAsStored() && GetAddress() != host.Address) edit.Address = GetAddress();
  if (GetDisplayName() != host.DisplayName) edit.DisplayName = GetDisplayName();
  if (!PortAsStored() && (host.KeepsStoredPort() || GetPort() != host.Port)) edit.Port = GetPort();
  return edit;
}

void TfmHostDialog::ApplyToHost(THost& host) const { ChangesTo(host).ApplyTo(host); }

namespace {

THost* RunAdd(TfmHostDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  return &HostManager().Add(dialog.GetAddress(), dialog.GetPort(), dialog.GetDisplayName());
}

}  // namespace

THost* ShowAddHostDialog(QWidget* owner) {
  // Freed in every case, before an error of Add reaches the command.
  auto dialog = std::make_unique<TfmHostDialog>(owner);
  SetFormText(dialog.get(), "Add Host");
  SetFormText(dialog->btOK, "Add Host");
  dialog->SelectPreset(443);
  return RunAdd(*dialog);
}

THost* ShowDuplicateHostDialog(QWidget* owner, const THost& host) {
  auto dialog = std::make_unique<TfmHostDialog>(owner);
  dialog->SetDuplicateMode(host);
  return RunAdd(*dialog);
}

bool ShowEditHostDialog(QWidget* owner, THost& host) {
  auto dialog = std::make_unique<TfmHostDialog>(owner);
  dialog->SetEditMode(host);
  if (dialog->exec() != QDialog::Accepted) return false;
  THostManager& manager = HostManager();
  THostEdit edit;
  manager.Lock();
  try {
    edit = dialog->ChangesTo(host);
  } catch (...) {
    manager.Unlock();
    throw;
  }
  manager.Unlock();
  dialog.reset();
  // The host changes only once its row took the change: a refused write leaves the window
  // showing the host as it is stored, and its error reaches the command.
  manager.Update(host, edit);
  return true;
}

}  // namespace orv
