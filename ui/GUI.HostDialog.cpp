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

#include <memory>

#include "base/Base.Strings.h"
#include "engine/Core.HostManager.h"
#include "ui/GUI.FormTranslate.h"

namespace orv {

TfmHostDialog::TfmHostDialog(QWidget* owner)
    : QDialog(owner), leAddress(new QLineEdit(this)), leDisplayName(new QLineEdit(this)),
      lbPort(new QLabel("Port", this)), sePort(new QSpinBox(this)), cbPortPreset(new QComboBox(this)),
      lbAddressProblem(new QLabel(this)), btOK(new QPushButton("Add Host", this)),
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
  lbAddressProblem->setWordWrap(true);
  lbAddressProblem->hide();
  KeepUntranslated(lbAddressProblem);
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
  connect(sePort, &QSpinBox::valueChanged, this, [this](int port) { SelectPreset(port); });
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateForm(this);
}

std::string TfmHostDialog::GetAddress() const { return std::string(Trim(leAddress->text().toStdString())); }

std::string TfmHostDialog::GetDisplayName() const {
  return std::string(Trim(leDisplayName->text().toStdString()));
}

int32_t TfmHostDialog::GetPort() const { return sePort->value(); }

QString TfmHostDialog::AddressProblem() const {
  const THostAddressCheck check = CheckHostAddress(GetAddress());
  if (check.Fault == THostAddressFault::hafEmpty && GetAddress().empty()) return {};
  return QString::fromStdString(HostAddressFaultText(check));
}

void TfmHostDialog::LeAddressChange() {
  const QString problem = AddressProblem();
  lbAddressProblem->setText(problem);
  lbAddressProblem->setVisible(!problem.isEmpty());
  btOK->setEnabled(!GetAddress().empty() && problem.isEmpty());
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
  leAddress->setText(QString::fromStdString(host.Address));
  leDisplayName->setText(QString::fromStdString(host.DisplayName));
  sePort->setValue(host.Port);
  SelectPreset(host.Port);
  // A stored address the dialog would not take (written before it checked) is shown with its
  // reason and must be mended before it is saved again.
  LeAddressChange();
}

void TfmHostDialog::SetEditMode(const THost& host) {
  SetFormText(this, "Edit Host");
  SetFormText(btOK, "Save");
  FillFrom(host);
}

void TfmHostDialog::SetDuplicateMode(const THost& host) {
  SetFormText(this, "Duplicate Host");
  SetFormText(btOK, "Add Host");
  FillFrom(host);
}

void TfmHostDialog::ApplyToHost(THost& host) const {
  host.Address = GetAddress();
  host.DisplayName = GetDisplayName();
  host.Port = GetPort();
}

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
  manager.Lock();
  try {
    dialog->ApplyToHost(host);
  } catch (...) {
    manager.Unlock();
    throw;
  }
  manager.Unlock();
  dialog.reset();
  manager.Update(host);
  return true;
}

}  // namespace orv
