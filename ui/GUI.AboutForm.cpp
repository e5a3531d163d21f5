/*
 * Renders SVG documents into images and builds the About box that shows the logo. The constructor
 * creates and lays out the widgets, then FormCreate fills in their texts. Logo and link have no
 * classes of their own: both send their events through eventFilter, which paints the one and opens
 * the web site for the other. Each paint of the logo renders it afresh at the screen's resolution
 * and keeps the image in FLastLogo.
 */
#include "ui/GUI.AboutForm.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <string_view>

#include "engine/Common.Lang.h"
#include "html/svg/Tesselo.SvgRenderer.Canvas.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "ui/GUI.FormTranslate.h"

#ifndef ORV_VERSION
#define ORV_VERSION ""
#endif

namespace orv {

std::string_view MainIconResource();

namespace {

constexpr const char* kAppName = "Tarvessa Orvanta";
constexpr const char* kOwner = "Tarvessa";

// The year the program was built: __DATE__ is "Mmm dd yyyy".
QString BuildYear() { return QString::fromLatin1(__DATE__).right(4); }

}  // namespace

QImage RenderSVGImage(std::string_view svg, int width, int height) {
  // At least one pixel each way, since a QImage with a zero side is null: a request for 0 by 20
  // returns a transparent 1 by 20 image.
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // The renderer is given the canvas's address, so the canvas is declared first and destroyed
  // last.
  tesselo::TTesseloQtCanvas canvas;
  tesselo::TTesseloSvgCanvasRenderer renderer(&canvas);
  float w = 0;
  float h = 0;
  // ParseSvg fills w and h, which the test after it reads; written as a negation, that test also
  // turns away NaN, and it keeps the divisions below from dividing by zero.
  if (width <= 0 || height <= 0 || !renderer.ParseSvg(svg.data(), static_cast<int32_t>(svg.size()), w, h) ||
      !(w > 0 && h > 0))
    return image;
  // A 200 by 100 document in a 64 by 64 image gets fit 0.32, so it is drawn 64 by 32 with 16
  // pixels free above and below.
  const float fit = std::min(float(width) / w, float(height) / h);
  const float dw = w * fit;
  const float dh = h * fit;
  canvas.BeginPaint(tesselo::TesseloQtDeviceContext(image));
  renderer.RenderToRect((float(width) - dw) / 2, (float(height) - dh) / 2, dw, dh);
  canvas.EndPaint();
  return image;
}

QImage DrawMainIcon(int width, int height) { return RenderSVGImage(MainIconResource(), width, height); }

TfmAbout::TfmAbout(QWidget* owner)
    : QDialog(owner), pbLogo(new QWidget(this)), lbAppName(new QLabel(this)), lbVersion(new QLabel(this)),
      lbCopyright(new QLabel(this)), lbFeedback(new QLabel(this)), lbWebsite(new QLabel(this)),
      btOK(new QPushButton("OK", this)) {
  setFixedSize(450, 220);
  pbLogo->setFixedSize(64, 64);
  // A plain QWidget paints no logo, so its paint event is caught in eventFilter.
  pbLogo->installEventFilter(this);
  QFont bold = lbAppName->font();
  bold.setBold(true);
  lbAppName->setFont(bold);
  lbFeedback->setWordWrap(true);
  QFont link = bold;
  link.setUnderline(true);
  lbWebsite->setFont(link);
  lbWebsite->setCursor(Qt::PointingHandCursor);
  lbWebsite->installEventFilter(this);
  btOK->setDefault(true);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* names = new QVBoxLayout;
  names->addWidget(lbAppName);
  names->addWidget(lbVersion);
  names->addWidget(lbCopyright);
  names->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(pbLogo, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(names, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lbWebsite, 0, Qt::AlignBottom);
  bottom->addStretch(1);
  bottom->addWidget(btOK);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(15, 15, 15, 15);
  layout->addLayout(top);
  layout->addWidget(lbFeedback);
  layout->addStretch(1);
  layout->addLayout(bottom);
  // Comes last because it writes to the labels created above.
  FormCreate();
}

void TfmAbout::FormCreate() {
  // Built from translated words and fixed names each time, so these are not form keys.
  for (QLabel* l : {lbAppName, lbVersion, lbCopyright, lbWebsite}) KeepUntranslated(l);
  // The title is set from a text that is already translated, so the form itself is marked like the
  // labels.
  KeepUntranslated(this);
  // One text for the whole title: languages put the product's name, and the words around it,
  // in places of their own ("À propos de ...", "... Hakkında").
  setWindowTitle(QString::fromStdString(Lang().GetItemName("About Tarvessa Orvanta")));
  lbAppName->setText(kAppName);
  lbVersion->setText(QString::fromStdString(Lang().GetItemName("Version")) + " " + ORV_VERSION);
  lbCopyright->setText("© " + BuildYear() + " " + kOwner);
  lbFeedback->setText(
      "💬 Questions? 💡 Ideas? 🐛 Bugs? Your feedback shapes this app — we read every message and love hearing "
      "from you.");
  lbWebsite->setText(QUrl(kWebsiteURL).host());
  // Runs after the marks and texts are set; the feedback note is left unmarked, in English, for
  // this call.
  TranslateForm(this);
}

void TfmAbout::PbLogoPaint() {
  // Sizes are logical pixels: at a ratio of 1.5 the 64 pixel box needs a 96 pixel image, which
  // drawImage then fits back into the logical rectangle without blurring it.
  const double scale = pbLogo->devicePixelRatioF();
  FLastLogo = DrawMainIcon(static_cast<int>(std::lround(pbLogo->width() * scale)),
                           static_cast<int>(std::lround(pbLogo->height() * scale)));
  // Qt lets a painter open on a widget only while that widget's paint event is being handled, so
  // this method is called from eventFilter alone.
  QPainter painter(pbLogo);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(pbLogo->rect(), FLastLogo);
}

bool TfmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pbLogo && event->type() == QEvent::Paint) {
    PbLogoPaint();
    // True ends the event here, so the box's own paint handler does not run after the logo is
    // drawn.
    return true;
  }
  if (watched == lbWebsite && event->type() == QEvent::MouseButtonRelease) {
    QDesktopServices::openUrl(QUrl(kWebsiteURL));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace orv
