#include "ui/GUI.TilesView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/Base.DateTime.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.Settings.h"
#include "ui/Common.SVGAssets.h"
#include "ui/GUI.CommandErrors.h"

namespace orv {
namespace {

// Lengths are rounded to whole pixels with ties to even.
int32_t Px(double v) { return static_cast<int32_t>(std::lrint(v)); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

TColor ToTColor(const QColor& c) {
  return RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

// Mixes c into base with weight w (0..255), per channel, truncating.
QColor Mix(const QColor& base, const QColor& c, int w) {
  auto ch = [w](int b, int x) { return std::min(255, (b * (255 - w) + x * w) / 255); };
  return QColor(ch(base.red(), c.red()), ch(base.green(), c.green()), ch(base.blue(), c.blue()));
}

QFont TileFont(double pixelHeight, bool bold) {
  QFont f = QApplication::font();
  f.setPixelSize(std::max(1, Px(pixelHeight)));
  f.setBold(bold);
  return f;
}

// Filled rounded rectangles take pixel-centred corners: pixel x spans x..x+1 on the canvas.
void FillRoundRect(QPainter& p, double l, double t, double r, double b, double radius, const QColor& c) {
  if (r <= l || b <= t) return;
  QPainterPath path;
  path.addRoundedRect(QRectF(l + 0.5, t + 0.5, r - l, b - t), radius, radius);
  p.fillPath(path, c);
}

void StrokeRoundRect(QPainter& p, double l, double t, double r, double b, double radius, const QColor& c,
                     double width) {
  if (r <= l || b <= t || width <= 0) return;
  QPainterPath path;
  path.addRoundedRect(QRectF(l, t, r - l, b - t), radius, radius);
  QPen pen(c, width);
  pen.setJoinStyle(Qt::RoundJoin);
  p.strokePath(path, pen);
}

void DrawText(QPainter& p, const QRectF& box, const std::string& text, const QFont& font, const QColor& colour,
              Qt::Alignment align, bool elide) {
  if (text.empty() || box.width() <= 0 || box.height() <= 0) return;
  p.setFont(font);
  p.setPen(colour);
  QString s = Q(text);
  if (elide) s = QFontMetricsF(font).elidedText(s, Qt::ElideRight, box.width());
  // Boxes are often lower than the font (the title box is the dot's height): text may
  // stand out of them vertically rather than lose its descenders.
  p.drawText(box, static_cast<int>(align | Qt::TextSingleLine | Qt::TextDontClip), s);
}

// A line that must fit its box across: drawn at its size when it fits, else at the largest
// whole pixel size down to MinPixels that fits, else at MinPixels cut with an ellipsis at
// its end. It is never wider than the box, so it never runs past the card's edges (where a
// centred line would lose both its ends).
void DrawFittedText(QPainter& p, const QRectF& box, const std::string& text, double pixels, double minPixels,
                    const QColor& colour, Qt::Alignment align) {
  if (text.empty() || box.width() <= 0 || box.height() <= 0) return;
  const QString s = Q(text);
  QFont font = TileFont(pixels, false);
  for (int32_t size = Px(pixels), least = std::min(Px(pixels), std::max(1, Px(minPixels))); size >= least; --size) {
    font.setPixelSize(size);
    if (QFontMetricsF(font).horizontalAdvance(s) <= box.width()) {
      DrawText(p, box, text, font, colour, align, false);
      return;
    }
  }
  DrawText(p, box, text, font, colour, align, true);
}

// The parts the three sizes share, with their size's numbers.
struct TTileMetrics {
  double Padding, Dot, Radius, SelectionRadius, TitleFont, TitleGap;
};

const TTileMetrics kMetrics[3] = {
    {8, 10, 6, 8, 12, 6},
    {8, 10, 6, 8, 13, 6},
    {10, 12, 8, 10, 14, 8},
};

// A wrapping flow: items left to right, a new row when the next one does not fit the
// width; each item keeps a margin on all sides. Qt has no such layout.
class TFlowLayout : public QLayout {
public:
  TFlowLayout(QWidget* parent, int itemMargin) : QLayout(parent), FItemMargin(itemMargin) {
    setContentsMargins(0, 0, 0, 0);
  }
  ~TFlowLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { FItems.push_back(item); }
  int count() const override { return static_cast<int>(FItems.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? FItems[i] : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* item = FItems[i];
    FItems.erase(FItems.begin() + i);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override {
    QSize s;
    for (QLayoutItem* item : FItems) s = s.expandedTo(item->minimumSize());
    return s + QSize(2 * FItemMargin, 2 * FItemMargin);
  }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    Arrange(r, true);
  }

private:
  int Arrange(const QRect& r, bool apply) const {
    int x = r.x(), y = r.y(), rowHeight = 0;
    for (QLayoutItem* item : FItems) {
      if (item->isEmpty()) continue;
      const QSize s = item->sizeHint() + QSize(2 * FItemMargin, 2 * FItemMargin);
      if (x + s.width() > r.right() + 1 && rowHeight > 0) {
        x = r.x();
        y += rowHeight;
        rowHeight = 0;
      }
      if (apply) item->setGeometry(QRect(QPoint(x + FItemMargin, y + FItemMargin), item->sizeHint()));
      x += s.width();
      rowHeight = std::max(rowHeight, s.height());
    }
    return y + rowHeight - r.y();
  }

  std::vector<QLayoutItem*> FItems;
  int FItemMargin;
};

// The flow panel of the scroll area: as wide as the viewport, as high as its rows.
class TFlowPanel : public QWidget {
public:
  using QWidget::QWidget;
};

// The tiles' scroll area, which takes the keyboard for them: Tab stops here, and the keys
// go to the view before they scroll.
class TTilesArea : public QScrollArea {
public:
  explicit TTilesArea(QWidget* parent) : QScrollArea(parent) { setFocusPolicy(Qt::StrongFocus); }

  std::function<bool(int key, Qt::KeyboardModifiers modifiers)> OnKey;
  std::function<void()> OnKeyboardChanged;
  std::function<void()> OnMenuKey;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    bool used = false;
    RunUICommand(this, [&] { used = OnKey && OnKey(event->key(), event->modifiers()); });
    if (used)
      event->accept();
    else
      QScrollArea::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    QScrollArea::focusInEvent(event);
    if (OnKeyboardChanged) OnKeyboardChanged();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QScrollArea::focusOutEvent(event);
    if (OnKeyboardChanged) OnKeyboardChanged();
  }
  // The menu key asks here (the tiles themselves never have the keyboard).
  void contextMenuEvent(QContextMenuEvent* event) override {
    if (event->reason() == QContextMenuEvent::Mouse) {
      QScrollArea::contextMenuEvent(event);
      return;
    }
    RunUICommand(this, [this] {
      if (OnMenuKey) OnMenuKey();
    });
  }
};

}  // namespace

TTileDrawData TTileDrawData::FromSnapshot(const THostSnapshot& s) {
  TTileDrawData d;
  d.Title = s.GetDisplayText();
  d.HostPort = s.GetHostPort();
  d.Grade = s.Grade;
  d.Status = s.Status;
  d.NotAfter = s.NotAfter;
  if (s.NotAfter == 0) {
    d.SubText = CertStatusToStr(s.Status);
  } else {
    const int32_t days = s.DaysUntilExpiry();
    d.SubText = days < 0 ? s.GetExpiryText() : FormatDaysRemaining(days);
  }
  return d;
}

// The settings' sample host, drawn from its snapshot as the tiles view draws a host, so that
// each size shows what a tile of that size shows (the medium and large tiles the days left
// alone, never a date). Its certificate ends half a day after the 48th day from now, so that a
// repaint while the dialog stays open still counts 48.
TTileDrawData TTileDrawData::CreatePreview() {
  THostSnapshot sample;
  sample.Address = "www.example.com";
  sample.Port = 443;
  sample.Grade = 'A';
  sample.Status = TCertStatus::csOK;
  sample.NotAfter = Now() + 48.5;
  return FromSnapshot(sample);
}

void GetTileColors(const TGraphColorScheme& scheme, TCertStatus status, bool hover, double scale, QColor& fill,
                   QColor& border, float& borderWidth) {
  const QColor base = ColorToQColor(scheme.Background);
  const QColor green(0x63, 0xBE, 0x1E), yellow(0xFF, 0xC6, 0x1A), red(0xEF, 0x44, 0x44);
  switch (status) {
    case TCertStatus::csOK:
      fill = base;
      border = QColor(green.red(), green.green(), green.blue(), 120);
      borderWidth = static_cast<float>(1.5 * scale);
      break;
    case TCertStatus::csExpiring:
      fill = Mix(base, yellow, 40);
      border = yellow;
      borderWidth = static_cast<float>(2 * scale);
      break;
    case TCertStatus::csExpired:
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch:
    case TCertStatus::csUnreachable:
    case TCertStatus::csTLSError:
      fill = Mix(base, red, 50);
      border = red;
      borderWidth = static_cast<float>(4 * scale);
      break;
    default: {
      const QColor b = ColorToQColor(scheme.Border);
      fill = base;
      border = QColor(b.red(), b.green(), b.blue(), 100);
      borderWidth = static_cast<float>(1.5 * scale);
      break;
    }
  }
  if (hover)
    fill = QColor(std::min(255, fill.red() + 15), std::min(255, fill.green() + 15), std::min(255, fill.blue() + 15));
}

QColor TileHighlightColor() { return QApplication::palette().color(QPalette::Highlight); }

namespace {

void PaintGradeBadge(QPainter& p, int32_t x, int32_t y, int32_t w, int32_t h, char grade, double scale,
                     const TBadgeColors& colors) {
  if (w <= 0 || h <= 0) return;
  FillRoundRect(p, x, y, x + w, y + h, 4 * scale, ColorToQColor(colors.Fill));
  DrawText(p, QRectF(x + 0.5, y + 0.5, w, h), std::string(1, grade), TileFont(h * 0.7, true),
           ColorToQColor(colors.Letter), Qt::AlignCenter, false);
}

}  // namespace

TTileInkColors GetTileInkColors(const TGraphColorScheme& scheme, TCertStatus status, char grade) {
  QColor fill, hoverFill, border;
  float width = 0;
  GetTileColors(scheme, status, false, 1, fill, border, width);
  GetTileColors(scheme, status, true, 1, hoverFill, border, width);
  const TColor card = ToTColor(fill), hovered = ToTColor(hoverFill);
  // Hovering lightens the card: each colour reads on both, so nothing changes colour under
  // the pointer.
  TTileInkColors ink;
  ink.Text = ColorToQColor(ReadableColor(scheme.TextColor, {card, hovered}));
  const auto over = [](uint8_t c, uint8_t base) { return static_cast<uint8_t>((c * 180 + base * 75 + 127) / 255); };
  const TColor faint = RGBToColor(over(ColorRed(scheme.TextColor), ColorRed(card)),
                                  over(ColorGreen(scheme.TextColor), ColorGreen(card)),
                                  over(ColorBlue(scheme.TextColor), ColorBlue(card)));
  ink.HostLine = ColorToQColor(ReadableColor(faint, {card, hovered}));
  ink.Label = ColorToQColor(ReadableColor(CertStatusToColor(status), {card, hovered}));
  ink.Dot = ReadableDotColor(status, {card, hovered});
  ink.Badge = ReadableBadge(GradeToColor(grade), {card, hovered});
  return ink;
}

namespace {

void PaintTile(QPainter& p, int w, int h, const QRect& rect, const TTileDrawData& data,
               const TGraphColorScheme& scheme, TTileSize size, double s, bool hover, bool selected) {
  const TTileMetrics& m = kMetrics[size];
  const int32_t L = rect.left(), T = rect.top(), R = rect.left() + rect.width(), B = rect.top() + rect.height();
  const int32_t P = Px(m.Padding * s), D = Px(m.Dot * s);
  const TTileInkColors ink = GetTileInkColors(scheme, data.Status, data.Grade);
  const QColor& text = ink.Text;
  QColor fill, border;
  float borderWidth = 0;
  GetTileColors(scheme, data.Status, hover, s, fill, border, borderWidth);

  FillRoundRect(p, L, T, R, B, m.Radius * s, fill);
  StrokeRoundRect(p, L, T, R, B, m.Radius * s, border, borderWidth);
  if (selected)
    StrokeRoundRect(p, Px(s), Px(s), w - Px(2 * s), h - Px(2 * s), m.SelectionRadius * s, TileHighlightColor(),
                    3 * s);
  DrawSVG(p, TStatusDotImage{ink.Dot}, L + P, T + P, D, D);
  const int32_t titleLeft = L + P + D + Px(m.TitleGap * s);
  DrawText(p, QRectF(titleLeft, T + P, R - P - titleLeft, D), data.Title, TileFont(m.TitleFont * s, true), text,
           Qt::AlignLeft | Qt::AlignVCenter, true);

  const bool hasBadge = data.Grade != GradeUnknown;
  auto badge = [&](int32_t y0, int32_t bh) {
    if (!hasBadge) return;
    const int32_t bw = Px(bh * 1.3);
    PaintGradeBadge(p, (L + R - bw) / 2, y0, bw, bh, data.Grade, s, ink.Badge);
  };

  if (size == 0) {
    const int32_t y0 = T + P + D + Px(11 * s);
    badge(y0, B - y0 - Px(11 * s));
    return;
  }
  // The centred lines keep the padding from the card's edges at both ends (the same centre
  // as the card's), so that no letter touches or crosses the border.
  const double inside = std::max(0, R - L - 2 * P);
  if (size == 1) {
    const int32_t y0 = T + P + D + Px(13 * s);
    badge(y0, B - Px(26 * s) - y0 - Px(11 * s));
    DrawFittedText(p, QRectF(L + P, B - Px(26 * s), inside, Px(26 * s) - Px(4 * s)), data.SubText, 14 * s, 10 * s,
                   text, Qt::AlignCenter);
    return;
  }
  int32_t y = T + P + D + Px(4 * s);
  if (!data.Title.empty() && data.HostPort != data.Title) {
    DrawText(p, QRectF(L + P, y, inside, Px(16 * s)), data.HostPort, TileFont(11 * s, false), ink.HostLine,
             Qt::AlignLeft | Qt::AlignTop, true);
    y += Px(16 * s);
  }
  const int32_t u = B - Px(20 * s) - Px(24 * s) - Px(4 * s);
  DrawFittedText(p, QRectF(L + P, u, inside, Px(24 * s)), data.SubText, 14 * s, 10 * s, text, Qt::AlignCenter);
  const int32_t labelTop = B - Px(20 * s) - Px(4 * s);
  DrawFittedText(p, QRectF(L + P, labelTop, inside, B - Px(4 * s) - labelTop), CertStatusToStr(data.Status), 12 * s,
                 9 * s, ink.Label, Qt::AlignCenter);
  const int32_t y0 = y + Px(11 * s);
  badge(y0, u - y0 - Px(11 * s));
}

// Paints on the image in its pixels, whatever device pixel ratio it carries.
template <class F>
void PaintInPixels(QImage& image, F&& paint) {
  if (image.isNull()) return;
  const qreal dpr = image.devicePixelRatio();
  image.setDevicePixelRatio(1);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    paint(p);
  }
  image.setDevicePixelRatio(dpr);
}

}  // namespace

void DrawTileGradeBadge(QImage& bitmap, int32_t x, int32_t y, int32_t w, int32_t h, char grade, double scale,
                        const TBadgeColors& colors) {
  PaintInPixels(bitmap, [&](QPainter& p) { PaintGradeBadge(p, x, y, w, h, grade, scale, colors); });
}

void DrawTile(QImage& bitmap, const QRect& rect, const TTileDrawData& data, const TGraphColorScheme& scheme,
              TTileSize size, double scale, bool hover, bool selected) {
  if (size < 0 || size > 2) return;
  PaintInPixels(bitmap, [&](QPainter& p) {
    PaintTile(p, bitmap.width(), bitmap.height(), rect, data, scheme, size, scale, hover, selected);
  });
}

void DrawTileKeyboardMark(QImage& bitmap, TTileSize size, double scale) {
  if (size < 0 || size > 2) return;
  PaintInPixels(bitmap, [&](QPainter& p) {
    const double s = scale;
    QPainterPath path;
    path.addRoundedRect(QRectF(Px(s), Px(s), bitmap.width() - Px(2 * s) - Px(s), bitmap.height() - Px(2 * s) - Px(s)),
                        kMetrics[size].SelectionRadius * s, kMetrics[size].SelectionRadius * s);
    QPen pen(TileHighlightColor(), 2 * s);
    pen.setDashPattern({3, 2});
    p.strokePath(path, pen);
  });
}

// ---- tile control ----

TTileControl::TTileControl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover, true);
  setMouseTracking(true);
}

void TTileControl::Invalidate() {
  FCache = QImage();
  update();
}

void TTileControl::EnsureCache() {
  if (!FCache.isNull()) return;
  const qreal dpr = devicePixelRatioF();
  FCache = QImage(std::max(1, Px(width() * dpr)), std::max(1, Px(height() * dpr)), QImage::Format_ARGB32_Premultiplied);
  FCache.fill(Qt::transparent);
  try {
    if (OnRedraw) OnRedraw(*this, FCache);
  } catch (const std::exception&) {
    // A tile that cannot be drawn stays empty; the next refresh tries again.
  }
  FCache.setDevicePixelRatio(dpr);
}

void TTileControl::paintEvent(QPaintEvent*) {
  EnsureCache();
  QPainter p(this);
  p.drawImage(QPointF(0, 0), FCache);
}

void TTileControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  RunUICommand(this, [this] {
    if (OnClick) OnClick(*this);
  });
}

void TTileControl::enterEvent(QEnterEvent*) {
  try {
    if (OnMouseEnter) OnMouseEnter(*this);
  } catch (const std::exception&) {
  }
}

void TTileControl::leaveEvent(QEvent*) {
  try {
    if (OnMouseLeave) OnMouseLeave(*this);
  } catch (const std::exception&) {
  }
}

void TTileControl::contextMenuEvent(QContextMenuEvent* event) {
  // The tile under the pointer is selected first, as a list selects the row under a right
  // click: the host menu's commands then act on the host the user pointed at, never on one
  // selected before.
  bool selected = false;
  RunUICommand(this, [this, &selected] {
    if (!OnClick) return;
    OnClick(*this);
    selected = true;
  });
  if (selected && PopupMenu != nullptr) PopupMenu->popup(event->globalPos());
}

// ---- helper ----

namespace {

// The tile size chosen in the settings; medium for a value that names none.
TTileSize SavedTileSize() {
  const int32_t size = Settings().GetInteger(kTileSize);
  return size >= 0 && size <= 2 ? size : 1;
}

}  // namespace

TTilesViewHelper::TTilesViewHelper(QWidget* parent, QMenu* popupMenu)
    : ParentControl(parent), PopupMenu(popupMenu) {
  Scheme = GetSavedColorScheme();
  TileSize = SavedTileSize();
  auto* layout = qobject_cast<QBoxLayout*>(parent->layout());
  if (layout == nullptr) {
    layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  auto* area = new TTilesArea(parent);
  area->OnKey = [this](int key, Qt::KeyboardModifiers modifiers) { return HandleKey(key, modifiers); };
  area->OnKeyboardChanged = [this] { KeyboardChanged(); };
  area->OnMenuKey = [this] { PopupForSelection(); };
  ScrollBox = area;
  FArea = area;
  ScrollBox->setFrameShape(QFrame::NoFrame);
  ScrollBox->setWidgetResizable(true);
  FlowPanel = new TFlowPanel(ScrollBox);
  new TFlowLayout(FlowPanel, 4);
  ScrollBox->setWidget(FlowPanel);
  EmptyLabel = new QLabel(parent);
  EmptyLabel->setAlignment(Qt::AlignCenter);
  // A muted hint that still reads as well as any text on the page.
  QPalette pal = EmptyLabel->palette();
  const QColor grey = pal.color(QPalette::Disabled, QPalette::WindowText), page = pal.color(QPalette::Window);
  pal.setColor(QPalette::WindowText, ColorToQColor(ReadableColor(ToTColor(grey), {ToTColor(page)})));
  EmptyLabel->setPalette(pal);
  EmptyLabel->setText(Q(Lang().GetItemName("No hosts configured.")) + "\n" +
                      Q(Lang().GetItemName("Click Add Host to add one.")));
  layout->addWidget(ScrollBox, 1);
  layout->addWidget(EmptyLabel, 1);
  ScrollBox->setVisible(false);
  EmptyLabel->setVisible(true);
}

TTilesViewHelper::~TTilesViewHelper() {
  // The widgets may outlive this helper in their page (a window closing takes the keyboard
  // from the tiles after its members are gone): they must not call back into it.
  if (FArea != nullptr) {
    auto* area = static_cast<TTilesArea*>(FArea.data());
    area->OnKey = nullptr;
    area->OnKeyboardChanged = nullptr;
    area->OnMenuKey = nullptr;
    for (TTileControl* tile : TileControls) {
      tile->OnRedraw = nullptr;
      tile->OnClick = nullptr;
      tile->OnMouseEnter = nullptr;
      tile->OnMouseLeave = nullptr;
    }
  }
}

QPoint TTilesViewHelper::GetTileDimensions() const {
  switch (TileSize) {
    case 0: return {120, 70};
    case 2: return {240, 150};
    default: return {180, 110};
  }
}

TTileControl* TTilesViewHelper::CreateTileControl(int32_t index) {
  auto* tile = new TTileControl(FlowPanel);
  const QPoint dim = GetTileDimensions();
  tile->setFixedSize(dim.x(), dim.y());
  tile->Tag = index;
  tile->PopupMenu = PopupMenu;
  tile->OnRedraw = [this](TTileControl& t, QImage& b) { TileRedraw(t, b); };
  tile->OnClick = [this](TTileControl& t) { TileClick(t); };
  tile->OnMouseEnter = [this](TTileControl& t) { TileMouseEnter(t); };
  tile->OnMouseLeave = [this](TTileControl& t) { TileMouseLeave(t); };
  FlowPanel->layout()->addWidget(tile);
  tile->show();
  return tile;
}

void TTilesViewHelper::SyncTileControls() {
  VisibleIndices.clear();
  const QString filter = Q(Filter).toUpper();
  for (size_t i = 0; i < Snapshots.size(); ++i) {
    const THostSnapshot& s = Snapshots[i];
    if (filter.isEmpty() || Q(s.GetDisplayText()).toUpper().contains(filter) ||
        Q(s.Address).toUpper().contains(filter))
      VisibleIndices.push_back(static_cast<int32_t>(i));
  }
  const size_t n = VisibleIndices.size();
  EmptyLabel->setVisible(n == 0);
  ScrollBox->setVisible(n > 0);
  while (TileControls.size() > n) {
    TTileControl* last = TileControls.back();
    TileControls.pop_back();
    if (HoverIndex == last->Tag) HoverIndex = -1;
    delete last;
  }
  while (TileControls.size() < n) TileControls.push_back(CreateTileControl(static_cast<int32_t>(TileControls.size())));
  const QPoint dim = GetTileDimensions();
  for (size_t i = 0; i < TileControls.size(); ++i) {
    TileControls[i]->Tag = static_cast<int32_t>(i);
    TileControls[i]->setFixedSize(dim.x(), dim.y());
  }
}

void TTilesViewHelper::InvalidateTile(int32_t index) {
  if (index >= 0 && static_cast<size_t>(index) < TileControls.size()) TileControls[index]->Invalidate();
}

void TTilesViewHelper::InvalidateAll() {
  for (TTileControl* t : TileControls) t->Invalidate();
}

void TTilesViewHelper::TileRedraw(TTileControl& sender, QImage& bitmap) {
  bitmap.fill(Qt::transparent);
  const int32_t i = sender.Tag;
  if (i < 0 || static_cast<size_t>(i) >= VisibleIndices.size()) return;
  const int32_t si = VisibleIndices[i];
  if (si < 0 || static_cast<size_t>(si) >= Snapshots.size()) return;
  const TTileDrawData data = TTileDrawData::FromSnapshot(Snapshots[si]);
  const double s = sender.devicePixelRatioF();
  const int32_t l = Px(6 * s), r = bitmap.width() - Px(8 * s), b = bitmap.height() - Px(8 * s);
  DrawTile(bitmap, QRect(QPoint(l, l), QPoint(r - 1, b - 1)), data, *Scheme, TileSize, s, i == HoverIndex,
           i == SelectedIndex);
  if (i != SelectedIndex && i == GetCurrentIndex() && HasKeyboard()) DrawTileKeyboardMark(bitmap, TileSize, s);
}

void TTilesViewHelper::TileClick(TTileControl& sender) {
  const int32_t old = SelectedIndex;
  int32_t i = sender.Tag;
  if (i < 0 || static_cast<size_t>(i) >= VisibleIndices.size() ||
      static_cast<size_t>(VisibleIndices[i]) >= Snapshots.size())
    i = -1;
  const int32_t oldCurrent = GetCurrentIndex();
  SelectedIndex = i;
  if (i >= 0) KeyboardIndex = i;
  InvalidateTile(old);
  InvalidateTile(oldCurrent);
  InvalidateTile(i);
  if (OnSelectionChanged) OnSelectionChanged(*this);
}

void TTilesViewHelper::TileMouseEnter(TTileControl& sender) {
  if (sender.Tag == HoverIndex) return;
  HoverIndex = sender.Tag;
  InvalidateTile(HoverIndex);
}

void TTilesViewHelper::TileMouseLeave(TTileControl&) {
  const int32_t old = HoverIndex;
  HoverIndex = -1;
  InvalidateTile(old);
}

int32_t TTilesViewHelper::SelectedHostIndex() const {
  return SelectedIndex >= 0 && static_cast<size_t>(SelectedIndex) < VisibleIndices.size() ? VisibleIndices[SelectedIndex]
                                                                                          : -1;
}

int32_t TTilesViewHelper::DisplayIndexOfHost(int32_t hostIndex) const {
  if (hostIndex < 0) return -1;
  const auto found = std::find(VisibleIndices.begin(), VisibleIndices.end(), hostIndex);
  return found != VisibleIndices.end() ? static_cast<int32_t>(found - VisibleIndices.begin()) : -1;
}

void TTilesViewHelper::UpdateFromSnapshots(std::vector<THostSnapshot> list) {
  // The selection follows its host, never its ID: a host that is gone leaves it, and no other
  // host that took its ID (another configuration imported) comes into it.
  std::vector<size_t> kept;
  if (const THostSnapshot* selected = GetSelectedSnapshot()) kept = FindHostsIn(list, Snapshots, {selected});
  const int32_t position = GetCurrentIndex();
  Snapshots = std::move(list);
  SyncTileControls();
  SelectedIndex = kept.empty() ? -1 : DisplayIndexOfHost(static_cast<int32_t>(kept.front()));
  // The keyboard stays with its host, or, when the host went, at its place.
  KeyboardIndex = SelectedIndex >= 0 ? SelectedIndex : std::max(position, 0);
  InvalidateAll();
}

void TTilesViewHelper::UpdateColorScheme() {
  Scheme = GetSavedColorScheme();
  InvalidateAll();
}

void TTilesViewHelper::UpdateFromSettings() {
  Scheme = GetSavedColorScheme();
  TileSize = SavedTileSize();
  SyncTileControls();
  InvalidateAll();
}

void TTilesViewHelper::SetFilter(const std::string& text) {
  const int32_t selected = SelectedHostIndex();
  Filter = std::string(Trim(text));
  SyncTileControls();
  // A tile the filter hides is no longer selected, and the selection's watchers hear of it.
  SelectedIndex = DisplayIndexOfHost(selected);
  InvalidateAll();
  if (selected >= 0 && SelectedIndex < 0 && OnSelectionChanged) OnSelectionChanged(*this);
}

int32_t TTilesViewHelper::GetCurrentIndex() const {
  const auto count = static_cast<int32_t>(VisibleIndices.size());
  if (count == 0) return -1;
  if (SelectedIndex >= 0 && SelectedIndex < count) return SelectedIndex;
  return std::clamp(KeyboardIndex, 0, count - 1);
}

bool TTilesViewHelper::HasKeyboard() const { return ScrollBox->hasFocus(); }

void TTilesViewHelper::KeyboardChanged() { InvalidateTile(GetCurrentIndex()); }

void TTilesViewHelper::SelectTile(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= VisibleIndices.size()) return;
  const int32_t old = SelectedIndex, oldCurrent = GetCurrentIndex();
  SelectedIndex = index;
  KeyboardIndex = index;
  InvalidateTile(old);
  InvalidateTile(oldCurrent);
  InvalidateTile(index);
  // The whole tile with the gap around it comes into view.
  ScrollBox->ensureWidgetVisible(TileControls[index], 4, 4);
  if (OnSelectionChanged) OnSelectionChanged(*this);
}

int32_t TTilesViewHelper::TileInDirection(int32_t from, int key) const {
  const auto count = static_cast<int32_t>(TileControls.size());
  if (from < 0 || from >= count) return from;
  switch (key) {
    case Qt::Key_Left: return std::max(from - 1, 0);
    case Qt::Key_Right: return std::min(from + 1, count - 1);
    case Qt::Key_Up:
    case Qt::Key_Down: break;
    default: return from;
  }
  // The row above or below is the nearest one in that direction; in it, the tile whose middle
  // is nearest across (the last of a shorter last row).
  const QRect here = TileControls[from]->geometry();
  const bool down = key == Qt::Key_Down;
  int32_t best = from;
  int bestRow = 0, bestDistance = 0;
  for (int32_t i = 0; i < count; ++i) {
    const QRect r = TileControls[i]->geometry();
    if (down ? r.top() <= here.top() : r.top() >= here.top()) continue;
    const int row = std::abs(r.top() - here.top());
    const int distance = std::abs(r.center().x() - here.center().x());
    if (best == from || row < bestRow || (row == bestRow && distance < bestDistance)) {
      best = i;
      bestRow = row;
      bestDistance = distance;
    }
  }
  return best;
}

bool TTilesViewHelper::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  const int32_t current = GetCurrentIndex();
  if (current < 0) return false;
  const Qt::KeyboardModifiers plain = modifiers & ~Qt::KeypadModifier;
  if (key == Qt::Key_F10 && plain == Qt::ShiftModifier) {
    PopupForSelection();
    return true;
  }
  if (plain != Qt::NoModifier && !((key == Qt::Key_Home || key == Qt::Key_End) && plain == Qt::ControlModifier))
    return false;
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      // The first key from a tile that is only marked selects the tile it leads to.
      SelectTile(TileInDirection(current, key));
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const int rowHeight = GetTileDimensions().y() + 8;
      const int rows = std::max(1, ScrollBox->viewport()->height() / rowHeight);
      int32_t to = current;
      for (int i = 0; i < rows; ++i) to = TileInDirection(to, key == Qt::Key_PageUp ? Qt::Key_Up : Qt::Key_Down);
      SelectTile(to);
      return true;
    }
    case Qt::Key_Home: SelectTile(0); return true;
    case Qt::Key_End: SelectTile(static_cast<int32_t>(TileControls.size()) - 1); return true;
    case Qt::Key_Space:
      if (SelectedIndex != current) SelectTile(current);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (SelectedIndex != current) SelectTile(current);
      if (OnActivate) OnActivate(*this);
      return true;
    case Qt::Key_Menu: PopupForSelection(); return true;
    default: return false;
  }
}

void TTilesViewHelper::PopupForSelection() {
  const int32_t current = GetCurrentIndex();
  // The menu key can come as a key and as a menu request: one menu.
  if (current < 0 || PopupMenu == nullptr || PopupMenu->isVisible()) return;
  if (SelectedIndex != current) SelectTile(current);
  TTileControl* tile = TileControls[current];
  ScrollBox->ensureWidgetVisible(tile, 4, 4);
  PopupMenu->popup(tile->mapToGlobal(QPoint(tile->width() / 2, tile->height() / 2)));
}

const THostSnapshot* TTilesViewHelper::GetSelectedSnapshot() const {
  if (SelectedIndex < 0 || static_cast<size_t>(SelectedIndex) >= VisibleIndices.size()) return nullptr;
  const int32_t si = VisibleIndices[SelectedIndex];
  if (si < 0 || static_cast<size_t>(si) >= Snapshots.size()) return nullptr;
  return &Snapshots[si];
}

}  // namespace orv
