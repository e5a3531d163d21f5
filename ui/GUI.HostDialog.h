// TfmHostDialog: the modal dialog that adds, duplicates or edits a host: its address
// (required), an optional display name and the TCP port, with a list of common TLS ports.
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/Core.Host.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orv {

class TfmHostDialog : public QDialog {
public:
  explicit TfmHostDialog(QWidget* owner = nullptr);

  // Edit and Duplicate show the host's address and port as stored, also one the dialog would
  // not take, with the reason. Edit keeps such a value as it is stored until the user changes
  // it; Duplicate takes no such value into a new host.
  void SetEditMode(const THost& host);
  void SetDuplicateMode(const THost& host);
  // What the fields change in the host: only what differs from it; an address or port the
  // user left as stored, and a name left as shown, change nothing.
  [[nodiscard]] THostEdit ChangesTo(const THost& host) const;
  // Writes the fields into the host; an address or port the user left as stored stays as the
  // host holds it.
  void ApplyToHost(THost& host) const;
  // Why the address cannot be taken, in the host import's words (empty while it can, or
  // while nothing is typed); OK is enabled only for an address CheckHost takes, or in Edit
  // for the stored one left as it is.
  [[nodiscard]] QString AddressProblem() const;
  // Why the port shown cannot be taken: only a stored port the port box cannot hold.
  [[nodiscard]] QString PortProblem() const;
  // The fields trimmed of blanks (every character below "!") at both ends; a field that shows
  // a stored value unchanged gives it as stored.
  [[nodiscard]] std::string GetAddress() const;
  [[nodiscard]] std::string GetDisplayName() const;
  // The port chosen; 0 while the port box shows a stored port it cannot hold.
  [[nodiscard]] int32_t GetPort() const;
  // The field shows the stored address as it was filled in; the port box the stored port it
  // cannot hold.
  [[nodiscard]] bool AddressAsStored() const;
  [[nodiscard]] bool PortAsStored() const;

  // Selects the preset of Port, or "Custom" when no preset has it; follows the port typed.
  void SelectPreset(int32_t port);

  QLineEdit* leAddress;
  QLineEdit* leDisplayName;
  QLabel* lbPort;
  QSpinBox* sePort;
  QComboBox* cbPortPreset;
  QLabel* lbAddressProblem;
  QLabel* lbPortProblem;
  QPushButton* btOK;
  QPushButton* btCancel;

private:
  void LeAddressChange();
  void CbPortPresetChange(int index);
  void FillFrom(const THost& host);
  // Shows the reasons under the fields and enables OK for what the dialog can take.
  void UpdateProblems();

  bool FEditMode = false;
  // The host's address as stored and the text the field showed for it; set by FillFrom.
  std::optional<std::string> FStoredAddress;
  QString FShownAddress;
  // The same for the display name, which is kept as stored too while left as shown.
  std::optional<std::string> FStoredDisplayName;
  QString FShownDisplayName;
  // A stored port the port box cannot hold: shown as the box's value 0, with its reason.
  bool FPortStored = false;
  THostPort FStoredPort{int64_t{443}};
};

// The ports of the preset list, in its order; the list's last item, "Custom", stands for
// every other port.
inline constexpr int32_t kPortPresets[] = {443, 465, 993, 995, 8443, 8883};

// Add mode: the new host (owned by the host manager) or nullptr when cancelled.
THost* ShowAddHostDialog(QWidget* owner);
// Duplicate mode, prefilled from Host, which is left unchanged: the new host or nullptr.
THost* ShowDuplicateHostDialog(QWidget* owner, const THost& host);
// Edit mode: true when saved (what the user changed is stored, then shown), false when
// cancelled. A change the database refuses propagates and leaves the host as it was stored.
bool ShowEditHostDialog(QWidget* owner, THost& host);

}  // namespace orv
