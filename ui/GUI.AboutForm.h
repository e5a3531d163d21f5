// TfmAbout: the About box: the logo, the product's name, its version, the year and owner
// line, a feedback note and a link to the maker's web site.
#pragma once

#include <QDialog>
#include <QImage>

#include <string_view>

class QLabel;
class QPushButton;

namespace orv {

// The maker's web site, shown and opened by the About box.
inline constexpr const char* kWebsiteURL = "https://orvanta.tarvessa.example";

// An SVG document drawn by our SVG renderer into a Width by Height pixel image, transparent
// where it does not paint, fitted with its proportions kept and centred. A document that
// does not parse gives a transparent image.
[[nodiscard]] QImage RenderSVGImage(std::string_view svg, int width, int height);

// The application's logo drawn by our SVG renderer into a Width by Height pixel image,
// fitted with its proportions kept and centred; transparent around it.
[[nodiscard]] QImage DrawMainIcon(int width, int height);

class TfmAbout : public QDialog {
public:
  explicit TfmAbout(QWidget* owner = nullptr);

  // The image the last paint of the logo box drew (its size is the box's in device pixels).
  [[nodiscard]] const QImage& LastLogo() const { return FLastLogo; }

  QWidget* pbLogo;
  QLabel* lbAppName;
  QLabel* lbVersion;
  QLabel* lbCopyright;
  QLabel* lbFeedback;
  QLabel* lbWebsite;
  QPushButton* btOK;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormCreate();
  void PbLogoPaint();
  QImage FLastLogo;
};

}  // namespace orv
