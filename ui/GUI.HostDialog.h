// TfmHostDialog: the modal dialog that adds, duplicates or edits a host: its address
// (required), an optional display name and the TCP port, with a list of common TLS ports.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orv {

class THost;

class TfmHostDialog : public QDialog {
public:
  explicit TfmHostDialog(QWidget* owner = nullptr);

  void SetEditMode(const THost& host);
  void SetDuplicateMode(const THost& host);
  void ApplyToHost(THost& host) const;
  // Why the address cannot be taken, in the host import's words (empty while it can, or
  // while nothing is typed); OK is enabled only for an address CheckHostAddress takes.
  [[nodiscard]] QString AddressProblem() const;
  // The fields trimmed of blanks (every character below "!") at both ends.
  [[nodiscard]] std::string GetAddress() const;
  [[nodiscard]] std::string GetDisplayName() const;
  [[nodiscard]] int32_t GetPort() const;

  // Selects the preset of Port, or "Custom" when no preset has it; follows the port typed.
  void SelectPreset(int32_t port);

  QLineEdit* leAddress;
  QLineEdit* leDisplayName;
  QLabel* lbPort;
  QSpinBox* sePort;
  QComboBox* cbPortPreset;
  QLabel* lbAddressProblem;
  QPushButton* btOK;
  QPushButton* btCancel;

private:
  void LeAddressChange();
  void CbPortPresetChange(int index);
  void FillFrom(const THost& host);
};

// The ports of the preset list, in its order; the list's last item, "Custom", stands for
// every other port.
inline constexpr int32_t kPortPresets[] = {443, 465, 993, 995, 8443, 8883};

// Add mode: the new host (owned by the host manager) or nullptr when cancelled.
THost* ShowAddHostDialog(QWidget* owner);
// Duplicate mode, prefilled from Host, which is left unchanged: the new host or nullptr.
THost* ShowDuplicateHostDialog(QWidget* owner, const THost& host);
// Edit mode: true when the host was changed and stored, false when cancelled.
bool ShowEditHostDialog(QWidget* owner, THost& host);

}  // namespace orv
