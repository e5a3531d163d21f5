#include "ui/GUI.DetailPanel.h"

#include <QChar>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "base/Base.DateTime.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.Grading.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Limits.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/view/Tesselo.HtmlView.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/GUI.CommandErrors.h"

namespace orv {

using tesselo::TTesseloDocument;
using tesselo::TTesseloElement;

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
          out += "\xEF\xBF\xBD";
        else
          out += ch;
    }
  }
  return out;
}

std::string ColorToHtml(TColor color) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", ColorRed(color), ColorGreen(color), ColorBlue(color));
  return buf;
}

std::string FormatPanelDate(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", p.Hour, p.Minute);
  return std::to_string(p.Day) + " " + std::string(ShortMonthName(p.Month)) + " " + std::to_string(p.Year) + " " +
         time;
}

namespace {

// The code point at I in UTF-8 text, I moved past it; a byte that starts no well-formed
// sequence is returned as U+FFFD and passed over alone.
char32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  const size_t length = lead < 0x80                   ? 1
                        : lead >= 0xC2 && lead < 0xE0 ? 2
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xF0 && lead < 0xF5 ? 4
                                                      : 0;
  char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  const bool shortest = length == 1 || (length == 2 && c >= 0x80) || (length == 3 && c >= 0x800) ||
                        (length == 4 && c >= 0x10000 && c <= 0x10FFFF);
  if (length == 0 || !shortest || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return c;
}

// A mark drawn on the letter before it rather than beside it.
bool IsCombiningMark(char32_t c) {
  if (c < 0x300) return false;
  const QChar::Category category = QChar::category(c);
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
         category == QChar::Mark_Enclosing;
}

// A character that opens or closes an embedding, an override or an isolate: text after it
// in the same paragraph runs in the direction it sets until its closing one.
bool IsBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// How a text is shown among others: at most MaxChars characters and MarksPerLetter marks on a
// letter; isolated when it holds bidi controls, and with IsolateLetters also when it holds
// right-to-left letters.
struct TIsolation {
  size_t MaxChars;
  size_t MarksPerLetter;
  bool IsolateLetters;
};

std::string Isolated(std::string_view text, const TIsolation& how) {
  const size_t maxChars = how.MaxChars;
  constexpr std::string_view kFSI = "\xE2\x81\xA8", kPDI = "\xE2\x81\xA9";
  std::string out;
  out.reserve(std::min(text.size(), std::min(text.size(), maxChars) * 4));
  size_t chars = 0, marks = 0, openIsolates = 0;
  bool isolate = false, cut = false;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t c = NextCodePoint(text, i);
    if (IsCombiningMark(c)) {
      if (marks == how.MarksPerLetter) continue;
      ++marks;
    } else {
      marks = 0;
    }
    if (chars == maxChars) {
      cut = true;
      break;
    }
    ++chars;
    switch (QChar::direction(c)) {
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI:
        ++openIsolates;
        isolate = true;
        break;
      case QChar::DirPDI:
        isolate = true;
        // With no isolate of its own open it would close the one around the text.
        if (openIsolates == 0) continue;
        --openIsolates;
        break;
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirAN:
        if (how.IsolateLetters) isolate = true;
        break;
      case QChar::DirLRE:
      case QChar::DirLRO:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirPDF: isolate = true; break;
      default: break;
    }
    // A paragraph separator would end the isolate with the paragraph; bytes that are not
    // UTF-8 are no text and read as U+FFFD, as a page's decoder reads them.
    if (c == 0x85 || c == 0x2029)
      out += ' ';
    else if (c == 0xFFFD)
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(start, i - start));
  }
  if (!isolate) return cut ? out + "\xE2\x80\xA6" : out;
  std::string isolated(kFSI);
  isolated += out;
  for (; openIsolates > 0; --openIsolates) isolated += kPDI;
  if (cut) isolated += "\xE2\x80\xA6";
  isolated += kPDI;
  return isolated;
}

}  // namespace

std::string PanelText(std::string_view text, size_t maxChars) {
  // ASCII has no right-to-left letters, bidi controls or combining marks: a text of it that
  // fits comes back as it is, without a look at each character's properties.
  if (text.size() <= maxChars && std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
    return std::string(text);
  return Isolated(text, {maxChars, kPanelMarksPerLetter, true});
}

std::string CopiedText(std::string_view text) {
  bool controls = false;
  for (size_t i = 0; i < text.size() && !controls;) controls = IsBidiControl(NextCodePoint(text, i));
  if (!controls) return std::string(text);
  return Isolated(text, {std::string_view::npos, std::string_view::npos, false});
}

namespace {

std::string L(const char* english) { return HtmlEscape(Lang().GetItemName(english)); }

// One rule: the selector, then each declaration followed by "; " (the last by ";").
std::string Rule(const char* selector, std::initializer_list<std::string> declarations) {
  std::string out = std::string(selector) + " { ";
  size_t i = 0;
  for (const std::string& d : declarations) {
    out += d;
    out += ++i < declarations.size() ? "; " : ";";
  }
  return out + " }";
}

std::string FieldRow(const char* label, const std::string& valueHtml) {
  return "<tr><td class=\"label\">" + L(label) + "</td><td>" + valueHtml + "</td></tr>";
}

// A fact without spaces (a fingerprint, a serial number, a long host name) would otherwise
// hold the panel's tables, and with them the expanded history card, wider than the panel.
// Runs of more characters than this between spaces may break; shorter ones, words of prose
// among them, stay whole.
constexpr size_t kLongestUnbroken = 24;

bool IsUtf8Lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

size_t Utf8Length(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), IsUtf8Lead));
}

// Within a part that may break anywhere, a break every so many characters: the line ends at
// most this much short of the edge, and the view lays out a piece of text per break, not one
// per character.
constexpr size_t kBreakEvery = 6;

// The text escaped, with places where a line may break (<wbr>) in each run without spaces of
// more than kLongestUnbroken characters: after each colon, and every kBreakEvery characters
// of a part between colons that is itself that long (never before a combining mark).
std::string BreakableHtml(const std::string& text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::string out;
  for (size_t start = 0, end = 0; start < text.size(); start = end) {
    const bool space = isSpace(text[start]);
    end = start;
    while (end < text.size() && isSpace(text[end]) == space) ++end;
    const std::string_view run = std::string_view(text).substr(start, end - start);
    if (space || Utf8Length(run) <= kLongestUnbroken) {
      out += HtmlEscape(std::string(run));
      continue;
    }
    for (size_t part = 0, partEnd = 0; part < run.size(); part = partEnd) {
      partEnd = std::min(run.find(':', part), run.size() - 1) + 1;
      const std::string_view piece = run.substr(part, partEnd - part);
      const bool anywhere = Utf8Length(piece) > kLongestUnbroken;
      for (size_t i = 0, unbroken = 0; i < piece.size(); ++unbroken) {
        const size_t at = i;
        const char32_t c = NextCodePoint(piece, i);
        // Never between a letter and its marks, which would then be drawn on nothing.
        if (anywhere && unbroken >= kBreakEvery && !IsCombiningMark(c)) {
          out += "<wbr>";
          unbroken = 0;
        }
        out += HtmlEscape(std::string(piece.substr(at, i - at)));
      }
      if (partEnd < run.size()) out += "<wbr>";
    }
  }
  return out;
}

// One fact of a certificate as page text: cut, isolated, escaped and breakable.
std::string FactHtml(const std::string& text) { return BreakableHtml(PanelText(text)); }

// A text in a row of the history table: as a fact, cut shorter.
std::string CellHtml(const std::string& text) { return BreakableHtml(PanelText(text, kPanelHistoryCellChars)); }

// The subject alternative names: every "," widened to ", ", each name (a name in quotes
// holds its commas) shown as a fact of at most kPanelSanChars characters, and the names after
// the first kPanelSanListChars characters counted rather than shown.
std::string SansHtml(const std::string& sans) {
  std::string text;
  size_t shown = 0, hidden = 0;
  for (size_t start = 0;;) {
    bool quoted = false;
    size_t end = start;
    for (; end < sans.size() && (quoted || sans[end] != ','); ++end)
      if (sans[end] == '"') quoted = !quoted;
    if (shown < kPanelSanListChars) {
      std::string name;
      for (size_t i = start; i < end; ++i) {
        name += sans[i];
        if (sans[i] == ',') name += ' ';
      }
      if (start > 0) text += ", ";
      const std::string cut = PanelText(name, kPanelSanChars);
      shown += Utf8Length(cut);
      text += cut;
    } else {
      ++hidden;
    }
    if (end >= sans.size()) break;
    start = end + 1;
  }
  if (hidden > 0) text += ", \xE2\x80\xA6 (+" + std::to_string(hidden) + ")";
  return BreakableHtml(text);
}

std::string KeyText(const std::string& algorithm, int32_t size) {
  return algorithm + " " + std::to_string(size) + " bit";
}

constexpr TColor Rgb(uint32_t rgb) { return RGBToColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The colour as written when it is readable on the backgrounds, else the nearest readable one.
std::string CssColor(const std::string& written, TColor color, std::initializer_list<TColor> backgrounds) {
  const TColor readable = ReadableColor(color, backgrounds);
  return readable == color ? written : ColorToHtml(readable);
}

// The grade badge: a shade of the grade's colour that stands out from the panel, behind a
// letter that reads on it (white where it can).
std::string GradeBadgeStyle(char grade, TColor background) {
  const TBadgeColors badge = ReadableBadge(GradeToColor(grade), {background});
  std::string style = "background: " + ColorToHtml(badge.Fill) + ";";
  if (badge.Letter != Rgb(0xFFFFFF)) style += " color: " + ColorToHtml(badge.Letter) + ";";
  return style;
}

// A status dot in the nearest shade of its colour that stands out from the backgrounds.
std::string Dot(TColor color, std::initializer_list<TColor> backgrounds) {
  return "<span class=\"dot\" style=\"background: " + ColorToHtml(ReadableColor(color, backgrounds, kMinGraphicContrast)) +
         ";\"></span> ";
}

// The connection failures the socket layer reports, in the words of the language table: each
// text is also the pattern its English message matches (with its line breaks as spaces),
// every %s standing for a part of it. The more specific patterns come first.
struct TConnectionFailure {
  const char* Pattern;
  size_t Reason;  // the part that holds the system's reason
};
constexpr TConnectionFailure kConnectionFailures[] = {
    {"Cannot connect to server on host '%s': %s. Socket Error Code: %s", 1},
    {"Cannot connect to server on host '%s': %s", 1},
    {"Unknown host '%s': %s", 1},
    {"Error on data reading from the connection: %s. Socket Error Code: %s", 0},
    {"Error on data writing to the connection: %s. Socket Error Code: %s", 0},
};
// The reasons the table has words for (the system's texts of the common connection errors);
// any other reason is shown as the system gave it.
constexpr const char* kConnectionReasons[] = {
    "Connection refused",        "Connection timed out",
    "No route to host",          "Network is unreachable",
    "Connection reset by peer",  "Broken pipe",
    "Name or service not known", "Temporary failure in name resolution",
};

// The parts of Text that the %s of Pattern stand for, when Text is Pattern with a part in the
// place of each; each part is the shortest that lets the rest follow, the last runs to the
// pattern's end. Nothing when Text is not of the pattern.
std::optional<std::vector<std::string>> MatchPattern(std::string_view pattern, std::string_view text) {
  std::vector<std::string_view> literals;
  for (size_t from = 0;;) {
    const size_t at = pattern.find("%s", from);
    literals.push_back(pattern.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 2;
  }
  if (!text.starts_with(literals.front()) || !text.ends_with(literals.back()) ||
      text.size() < literals.front().size() + literals.back().size())
    return std::nullopt;
  std::vector<std::string> parts;
  size_t at = literals.front().size();
  const size_t end = text.size() - literals.back().size();
  for (size_t i = 1; i + 1 < literals.size(); ++i) {
    const size_t next = text.find(literals[i], at);
    if (next == std::string_view::npos || next + literals[i].size() > end) return std::nullopt;
    parts.emplace_back(text.substr(at, next - at));
    at = next + literals[i].size();
  }
  if (literals.size() > 1) parts.emplace_back(text.substr(at, end - at));
  return parts;
}

// Hands the keys pressed in the panel's view to the panel first.
class TPanelKeys : public QObject {
public:
  TPanelKeys(QObject* parent, std::function<bool(int key, Qt::KeyboardModifiers modifiers)> onKey)
      : QObject(parent), FOnKey(std::move(onKey)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (FOnKey(key->key(), key->modifiers())) return true;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<bool(int, Qt::KeyboardModifiers)> FOnKey;
};

// The panel's text as a copy of it (Ctrl+C) carries it: the host's texts in its heading as a
// copy of the table carries them (CopiedText), not set apart between the isolates the panel
// shows around right-to-left text, which a list read back would take for part of the host.
std::string CopiedPanelText(std::string text, const THostSnapshot* host) {
  if (host == nullptr) return text;
  for (const std::string& stored : {host->GetHostName(), host->GetHostPort()}) {
    const std::string shown = PanelText(stored), copied = CopiedText(stored);
    if (shown == copied) continue;
    for (size_t at = 0; (at = text.find(shown, at)) != std::string::npos; at += copied.size())
      text.replace(at, shown.size(), copied);
  }
  return text;
}

void CopyToClipboard(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

}  // namespace

std::string CheckErrorText(const std::string& message) {
  std::string text;
  text.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r' || message[i] == '\n') {
      if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      text += ' ';
    } else {
      text += message[i];
    }
  }
  for (const TConnectionFailure& failure : kConnectionFailures) {
    std::optional<std::vector<std::string>> parts = MatchPattern(failure.Pattern, text);
    if (!parts) continue;
    std::string& reason = (*parts)[failure.Reason];
    for (const char* known : kConnectionReasons)
      if (reason == known) reason = Lang().GetItemName(known);
    const std::string translated = Lang().GetItemName(failure.Pattern);
    const std::vector<std::string>& p = *parts;
    return p.size() == 3 ? Format(translated, {p[0], p[1], p[2]}) : Format(translated, {p[0], p[1]});
  }
  // A host the check did not contact: why, in the words of the host dialogs.
  for (const char* pattern : kNotCheckedTexts) {
    if (std::string_view(pattern).find("%s") == std::string_view::npos) {
      if (text == pattern) return Lang().GetItemName(pattern);
      continue;
    }
    if (std::optional<std::vector<std::string>> parts = MatchPattern(pattern, text); parts && parts->size() == 1)
      return Format(Lang().GetItemName(pattern), {(*parts)[0]});
  }
  return message;
}

TDetailPanelHelper::TDetailPanelHelper(QWidget* panel) : FPanel(panel), FView(new tesselo::TTesseloHtmlView(panel)) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);
  FView->Color = Qt::white;
  // A click that switches tabs reads the history: its errors are told like any command's.
  FView->SetOnElementClick([this](QObject* sender, TTesseloElement* el) {
    bool handled = true;
    RunUICommand(FPanel, [&] { handled = ViewElementClick(sender, el); });
    return handled;
  });
  FKeys = new TPanelKeys(FView, [this](int key, Qt::KeyboardModifiers modifiers) {
    bool handled = false;
    RunUICommand(FPanel, [&] { handled = HandleKey(key, modifiers); });
    return handled;
  });
  FView->installEventFilter(FKeys);
  FView->Core->HostCopyToClipboard = [this](const std::string& text) {
    CopyToClipboard(CopiedPanelText(text, FSnapshot.get()));
  };
  Clear();
}

TDetailPanelHelper::~TDetailPanelHelper() {
  // The view may outlive this helper inside its panel: it must not call back into it.
  FView->SetOnElementClick(nullptr);
  FView->Core->HostCopyToClipboard = CopyToClipboard;
  FView->removeEventFilter(FKeys);
  delete FKeys;
}

void TDetailPanelHelper::UpdateFromSnapshot(const THostSnapshot* snapshot) {
  if (snapshot == nullptr) {
    Clear();
    return;
  }
  // Another host (another configuration's host under the same ID too) starts at its newest
  // runs, and nothing read of the host before is shown as its own.
  if (!FSnapshot || !SameHostObject(*FSnapshot, *snapshot)) {
    FHistoryFirst = 0;
    FHistory.reset();
    FHistoryBody.clear();
  }
  FSnapshot = std::make_unique<THostSnapshot>(*snapshot);
  ApplyHtml(BuildHtml());
}

void TDetailPanelHelper::Clear() {
  FSnapshot.reset();
  FActiveTab = 0;
  FHistory.reset();
  FHistoryBody.clear();
  FHistoryFirst = 0;
  ApplyHtml(BuildHtml());
}

void TDetailPanelHelper::ApplyHtml(const std::string& html) {
  if (html == FLastHtml) return;
  FLastHtml = html;
  try {
    FView->LoadFromString(html, "");
  } catch (...) {
    FLastHtml.clear();
    throw;
  }
}

std::string TDetailPanelHelper::BuildCss() {
  const std::unique_ptr<TGraphColorScheme> scheme = GetSavedColorScheme();
  const TColor bg = scheme->Background;
  const bool light = (ColorRed(bg) + ColorGreen(bg) + ColorBlue(bg)) / 3 >= 128;
  const auto lift = [](uint8_t c) { return static_cast<uint8_t>(std::min(255, c + 20)); };
  const TColor hoverColor = light ? Rgb(0xf5f5f5) : RGBToColor(lift(ColorRed(bg)), lift(ColorGreen(bg)), lift(ColorBlue(bg)));
  const TColor cardColor = light ? Rgb(0xf5f7fa) : hoverColor;
  const std::string background = ColorToHtml(bg);
  const std::string border = ColorToHtml(scheme->Border);
  const std::string hover = light ? "#f5f5f5" : ColorToHtml(hoverColor);
  const std::string card = light ? "#f5f7fa" : hover;
  // Each text colour against every background it is shown on; a pair below the least
  // contrast takes the nearest readable colour instead.
  const std::string text = CssColor(ColorToHtml(scheme->TextColor), scheme->TextColor, {bg, hoverColor, cardColor});
  const std::string muted = light ? CssColor("#555", Rgb(0x555555), {bg, hoverColor})
                                  : CssColor("#999", Rgb(0x999999), {bg, hoverColor});
  const std::string section = light ? CssColor("navy", Rgb(0x000080), {bg}) : CssColor("#569cd6", Rgb(0x569cd6), {bg});
  const std::string accent =
      light ? CssColor("#0078D4", Rgb(0x0078D4), {bg, hoverColor}) : CssColor("#4fc1ff", Rgb(0x4fc1ff), {bg, hoverColor});
  // Error texts also stand in expanded cards, whose rows take the hover colour too.
  FBackground = bg;
  FHoverColor = hoverColor;
  FErrorColor = CssColor("#EF4444", Rgb(0xEF4444), {bg, cardColor, hoverColor});
  FExpiryColors[0] = CssColor("#E75329", Rgb(0xE75329), {bg});
  FExpiryColors[1] = CssColor("#FFC61A", Rgb(0xFFC61A), {bg});
  const std::string& error = FErrorColor;
  FView->Color = ColorToQColor(bg);
  FView->update();

  return Rule("body", {"font-family: system-ui, sans-serif", "font-size: 14px", "margin: 0", "padding: 0",
                       "background: " + background, "color: " + text}) +
         Rule(".header", {"padding: 6px 8px", "display: flex", "align-items: center", "gap: 6px",
                          "border-bottom: 1px solid " + border}) +
         Rule(".dot", {"width: 10px", "height: 10px", "border-radius: 50%", "display: inline-block",
                       "vertical-align: middle"}) +
         Rule(".hostname", {"font-weight: bold", "vertical-align: middle"}) +
         Rule(".grade",
              {"border-radius: 4px", "padding: 2px 8px", "color: white", "font-weight: bold", "font-size: 14px"}) +
         Rule(".explanation", {"color: " + muted, "font-size: 11px", "margin-left: auto"}) +
         Rule(".tabs", {"display: flex", "border-bottom: 1px solid " + border}) +
         Rule(".tab", {"padding: 6px 16px", "cursor: pointer", "color: " + muted}) +
         Rule(".tab.active", {"border-bottom: 2px solid " + accent, "color: " + accent, "font-weight: bold"}) +
         Rule(".tab:hover", {"background: " + hover}) +
         Rule(".fields", {"width: 100%", "border-collapse: collapse", "margin-top: 4px", "font-size: 13px"}) +
         Rule(".fields td", {"padding: 3px 8px", "vertical-align: top"}) +
         Rule(".fields td.label", {"font-weight: bold", "width: 120px"}) +
         Rule(".section-head", {"font-weight: bold", "color: " + section, "padding: 10px 8px 4px 8px"}) +
         Rule(".error-head", {"font-weight: bold", "color: " + error, "padding: 10px 8px 4px 8px"}) +
         Rule(".error-text", {"color: " + error, "padding: 2px 8px"}) +
         Rule(".history", {"width: 100%", "border-collapse: collapse", "margin-top: 4px", "font-size: 13px"}) +
         Rule(".history th", {"padding: 4px 8px", "text-align: left", "font-weight: bold",
                              "border-bottom: 1px solid " + border}) +
         Rule(".history td", {"padding: 3px 8px", "vertical-align: top"}) +
         Rule(".history tr:hover", {"background: " + hover}) + Rule(".grade-cell", {"white-space: nowrap"}) +
         Rule(".date-cell", {"color: " + muted}) +
         Rule(".history-pages", {"display: flex", "gap: 16px", "padding: 6px 8px", "color: " + muted}) +
         Rule(".page-link", {"cursor: pointer", "color: " + accent}) +
         Rule(".page-link:hover", {"text-decoration: underline"}) +
         Rule(".no-host", {"text-align: center", "padding: 40px 20px", "color: " + muted}) +
         Rule(".detail-card", {"border: 1px solid " + border, "border-radius: 6px", "background: " + card,
                               "padding: 6px 10px", "margin: 4px 8px 4px 28px", "position: relative"}) +
         Rule(".detail-card .fields td.label", {"width: 100px"});
}

std::string TDetailPanelHelper::BuildHtml() {
  std::string html = "<html><head><style>" + BuildCss() + "</style></head><body>";
  if (!FSnapshot) return html + "<div class=\"no-host\">" + L("No host selected") + "</div></body></html>";
  const THostSnapshot& s = *FSnapshot;

  // Named as everywhere else: a host without a display name by its address and port, which
  // tell it from another host on the same address.
  std::string name = HtmlEscape(PanelText(s.GetHostName()));
  if (!s.DisplayName.empty() && !s.Address.empty()) name += " (" + HtmlEscape(PanelText(s.GetHostPort())) + ")";
  html += "<div class=\"header\"><span class=\"hostname\">" + Dot(CertStatusToColor(s.Status), {FBackground}) + name +
          "</span>";
  if (s.Grade != GradeUnknown) {
    TCertificateInfo info;
    info.Clear();
    info.KeyAlgorithm = s.KeyAlgorithm;
    info.KeySize = s.KeySize;
    info.SignatureAlgorithm = s.SignatureAlgorithm;
    info.IsSelfSigned = s.IsSelfSigned;
    info.TLSVersion = s.TLSVersion;
    html += "<span class=\"grade\" style=\"" + GradeBadgeStyle(s.Grade, FBackground) + "\">" +
            HtmlEscape(std::string(1, s.Grade)) + "</span><span class=\"explanation\">" +
            HtmlEscape(GradeExplanation(s.Grade, info, s.Status, s.DaysUntilExpiry())) + "</span>";
  }
  html += "</div><div class=\"tabs\"><div id=\"tab-cert\" class=\"" + std::string(FActiveTab == 0 ? "tab active" : "tab") +
          "\">" + L("Certificate") + "</div><div id=\"tab-history\" class=\"" +
          std::string(FActiveTab == 1 ? "tab active" : "tab") + "\">" + L("History") + "</div></div>";
  html += FActiveTab == 0 ? BuildCertHtml() : BuildHistoryHtml();
  return html + "</body></html>";
}

std::string TDetailPanelHelper::BuildCertHtml() {
  if (!FSnapshot) return "";
  const THostSnapshot& s = *FSnapshot;
  std::string html = "<div class=\"section-head\">" + L("Certificate") + "</div><table class=\"fields\">";
  if (!s.SubjectCN.empty()) html += FieldRow("Subject", FactHtml(s.SubjectCN));
  if (!s.Issuer.empty()) html += FieldRow("Issuer", FactHtml(s.Issuer));
  if (!s.SANs.empty()) html += FieldRow("SANs", SansHtml(s.SANs));
  if (!s.SerialNumber.empty()) html += FieldRow("Serial", FactHtml(s.SerialNumber));
  if (s.NotBefore != 0) html += FieldRow("Valid from", HtmlEscape(FormatPanelDate(s.NotBefore)));
  if (s.NotAfter != 0) {
    const int32_t days = s.DaysUntilExpiry();
    std::string value = HtmlEscape(FormatPanelDate(s.NotAfter) + " (" + FormatDaysRemaining(days) + ")");
    const std::string* color = days <= 7 ? &FExpiryColors[0] : days <= 30 ? &FExpiryColors[1] : nullptr;
    if (color != nullptr) value = "<span style=\"color: " + *color + ";\">" + value + "</span>";
    html += FieldRow("Valid to", value);
  }
  if (!s.Fingerprint.empty()) html += FieldRow("Fingerprint", FactHtml(s.Fingerprint));
  if (!s.KeyAlgorithm.empty()) html += FieldRow("Key", HtmlEscape(KeyText(s.KeyAlgorithm, s.KeySize)));
  if (!s.TLSVersion.empty()) html += FieldRow("TLS version", HtmlEscape(s.TLSVersion));
  if (!s.CipherSuite.empty()) html += FieldRow("Cipher", FactHtml(s.CipherSuite));
  html += "</table>";
  if (!s.Chain.empty()) {
    std::string chain;
    for (auto it = s.Chain.rbegin(); it != s.Chain.rend(); ++it) {
      if (!chain.empty()) chain += " \xE2\x96\xB6 ";
      chain += FactHtml(it->Subject);
    }
    html += "<div class=\"section-head\">" + L("Certificate Chain") + "</div><div style=\"padding: 2px 8px;\">" + chain +
            "</div>";
  }
  if (!s.ErrorMessage.empty())
    html += "<div class=\"error-head\">" + L("Error") + "</div><div class=\"error-text\">" +
            FactHtml(CheckErrorText(s.ErrorMessage)) + "</div>";
  return html;
}

std::string TDetailPanelHelper::BuildHistoryHtml() {
  if (!FSnapshot) return "";
  // Read without waiting: the window never waits for the database (another program's lock, the
  // worker's write). When it cannot be read now, the page keeps what it showed of this host
  // and says why; the next refresh reads again.
  THostManager::THistoryPage page;
  std::string why;
  if (!HostManager().TryGetCheckHistory(FSnapshot->ID, FHistoryFirst, kHistoryRunsShown, page, why)) {
    const std::string note = "<div style=\"font-style: italic; padding: 6px 8px;\">" +
                             HtmlEscape(LangFormat("The history cannot be read now: %s", {why})) + "</div>";
    if (FHistory && FHistoryBodyFirst == FHistoryFirst) return note + FHistoryBody;
    FHistory.reset();
    FHistoryBody.clear();
    return note;
  }
  FHistoryFirst = FHistoryBodyFirst = page.First;
  FHistoryTotal = page.Total;
  FHistory = std::make_unique<std::vector<TCheckHistoryRecord>>(std::move(page.Runs));
  FHistoryBody = BuildHistoryBody(FHistoryTotal);
  return FHistoryBody;
}

std::string TDetailPanelHelper::BuildHistoryBody(int64_t total) {
  if (FHistory->empty()) return "<div class=\"no-host\">" + L("No history available") + "</div>";
  std::string html = "<table class=\"history\"><tr>";
  for (const char* head : {"Grade", "Status", "Subject", "First seen", "Last seen", "Checks"})
    html += "<th>" + L(head) + "</th>";
  html += "</tr>";
  // Rows of one grade share their dot: its readable shade is looked for once.
  std::map<char, std::string> dots;
  for (size_t n = 0; n < FHistory->size(); ++n) {
    const TCheckHistoryRecord& r = (*FHistory)[n];
    const std::string status =
        r.Grade == GradeUnknown && !r.ErrorMessage.empty() ? CheckErrorText(r.ErrorMessage) : CertStatusToStr(r.Status);
    auto [known, added] = dots.try_emplace(r.Grade);
    if (added) known->second = Dot(GradeToColor(r.Grade), {FBackground, FHoverColor});
    const std::string& dot = known->second;
    html += "<tr id=\"hist-" + std::to_string(n) + "\" style=\"cursor: pointer;\"><td class=\"grade-cell\">" +
            dot +
            (r.Grade == GradeUnknown ? std::string() : HtmlEscape(std::string(1, r.Grade))) + "</td><td>" +
            CellHtml(status) + "</td><td>" + CellHtml(r.SubjectCN) + "</td><td class=\"date-cell\">" +
            HtmlEscape(FormatPanelDate(r.FirstSeen)) + "</td><td class=\"date-cell\">" +
            (r.LastSeen != r.FirstSeen ? HtmlEscape(FormatPanelDate(r.LastSeen)) : std::string()) +
            "</td><td style=\"text-align: right;\">" + std::to_string(r.CheckCount) + "</td></tr>";
  }
  html += "</table>";
  if (total <= kHistoryRunsShown) return html;
  // Which runs of how many, between the links to the newer and the older pages.
  const int64_t last = FHistoryFirst + static_cast<int64_t>(FHistory->size());
  html += "<div id=\"history-pages\" class=\"history-pages\">";
  if (FHistoryFirst > 0) html += "<span id=\"page-newer\" class=\"page-link\">\xE2\x80\xB9 " + L("Newer") + "</span>";
  html += "<span class=\"page-range\">" +
          HtmlEscape(LangFormat("%s\xE2\x80\x93%s of %s", {std::to_string(FHistoryFirst + 1), std::to_string(last),
                                                            std::to_string(total)})) +
          "</span>";
  if (last < total) html += "<span id=\"page-older\" class=\"page-link\">" + L("Older") + " \xE2\x80\xBA</span>";
  return html + "</div>";
}

std::string TDetailPanelHelper::BuildHistoryDetailHtml(int32_t /*index*/, const TCheckHistoryRecord& r) {
  std::string rows;
  if (!r.Issuer.empty()) rows += FieldRow("Issuer", FactHtml(r.Issuer));
  if (!r.SANs.empty()) rows += FieldRow("SANs", SansHtml(r.SANs));
  if (!r.SerialNumber.empty()) rows += FieldRow("Serial", FactHtml(r.SerialNumber));
  if (r.NotBefore != 0) rows += FieldRow("Valid from", HtmlEscape(FormatPanelDate(r.NotBefore)));
  if (r.NotAfter != 0) rows += FieldRow("Valid to", HtmlEscape(FormatPanelDate(r.NotAfter)));
  if (!r.Fingerprint.empty()) rows += FieldRow("Fingerprint", FactHtml(r.Fingerprint));
  if (!r.KeyAlgorithm.empty()) rows += FieldRow("Key", HtmlEscape(KeyText(r.KeyAlgorithm, r.KeySize)));
  if (!r.SignatureAlgorithm.empty()) rows += FieldRow("Signature", FactHtml(r.SignatureAlgorithm));
  if (!r.TLSVersion.empty()) rows += FieldRow("TLS version", HtmlEscape(r.TLSVersion));
  if (!r.CipherSuite.empty()) rows += FieldRow("Cipher", FactHtml(r.CipherSuite));
  if (r.IsSelfSigned) rows += FieldRow("Self-signed", "Yes");
  // A run without a certificate has no grade; the row keeps the certificate facts the host
  // held then, which are those of the last certificate seen, not this run's.
  const std::string note =
      r.Grade == GradeUnknown && !rows.empty()
          ? "<div style=\"font-style: italic; padding: 3px 8px;\">" +
                L("No certificate was received; the certificate details below are the last ones seen") + "</div>"
          : std::string();
  if (!r.ErrorMessage.empty())
    rows += "<tr><td class=\"label\" style=\"color: " + FErrorColor + ";\">" + L("Error") +
            "</td><td style=\"color: " + FErrorColor + ";\">" + FactHtml(CheckErrorText(r.ErrorMessage)) + "</td></tr>";
  return "<td colspan=\"6\"><div class=\"detail-card\">" + note + "<table class=\"fields\">" + rows +
         "</table></div></td>";
}

void TDetailPanelHelper::SwitchTab(int32_t tab) {
  if (FActiveTab == tab) return;
  FActiveTab = tab;
  ApplyHtml(BuildHtml());
}

void TDetailPanelHelper::TurnHistoryPage(int32_t pages) {
  const int64_t first = std::clamp<int64_t>(int64_t{FHistoryFirst} + int64_t{pages} * kHistoryRunsShown, 0, INT32_MAX);
  FHistoryFirst = static_cast<int32_t>(first);
  ApplyHtml(BuildHtml());
}

bool TDetailPanelHelper::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  if (FSnapshot == nullptr) return false;
  const Qt::KeyboardModifiers plain = modifiers & ~Qt::KeypadModifier;
  // The arrows stop at the last tab; with Ctrl the keys go round, as a tab bar's do.
  const bool arrow = plain == Qt::NoModifier && (key == Qt::Key_Left || key == Qt::Key_Right);
  const bool round =
      (plain == Qt::ControlModifier && (key == Qt::Key_Tab || key == Qt::Key_PageDown || key == Qt::Key_PageUp)) ||
      (plain == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Backtab);
  // On the History tab Alt with Page Down and Page Up turns its pages, as its links do.
  const bool page = FActiveTab == 1 && plain == Qt::AltModifier && (key == Qt::Key_PageDown || key == Qt::Key_PageUp);
  if (arrow)
    SwitchTab(key == Qt::Key_Left ? 0 : 1);
  else if (round)
    SwitchTab(1 - FActiveTab);
  else if (page && (key == Qt::Key_PageDown ? FHistoryFirst + int64_t{kHistoryRunsShown} < FHistoryTotal
                                             : FHistoryFirst > 0))
    TurnHistoryPage(key == Qt::Key_PageDown ? 1 : -1);
  return arrow || round || page;
}

bool TDetailPanelHelper::ViewElementClick(QObject* /*sender*/, TTesseloElement* el) {
  if (el == nullptr) return false;
  std::string id = el->GetAttr("id", "");
  while (id.empty() && el->Parent() != nullptr) {
    el = el->Parent();
    id = el->GetAttr("id", "");
  }
  if (id == "tab-cert" || id == "tab-history") {
    SwitchTab(id == "tab-cert" ? 0 : 1);
    return true;
  }
  if (id == "page-newer" || id == "page-older") {
    TurnHistoryPage(id == "page-newer" ? -1 : 1);
    return true;
  }
  std::string number;
  if (id.size() >= 8 && id.starts_with("detail-"))
    number = id.substr(7);
  else if (id.size() >= 6 && id.starts_with("hist-"))
    number = id.substr(5);
  else
    return false;
  int64_t index = 0;
  if (!TryStrToInt64(number, index) || index < INT32_MIN || index > INT32_MAX) return false;
  HandleHistoryRowClick(static_cast<int32_t>(index));
  return true;
}

void TDetailPanelHelper::HandleHistoryRowClick(int32_t index) {
  TTesseloDocument* doc = FView->GetDocument();
  if (doc == nullptr) return;
  const std::string detailId = "detail-" + std::to_string(index);
  if (TTesseloElement* open = doc->GetElementById(detailId)) {
    doc->RemoveElement(open);
    return;
  }
  if (!FHistory || index < 0 || static_cast<size_t>(index) >= FHistory->size()) return;
  const std::string card = BuildHistoryDetailHtml(index, (*FHistory)[static_cast<size_t>(index)]);
  TTesseloElement* row = doc->GetElementById("hist-" + std::to_string(index));
  if (row == nullptr || row->Parent() == nullptr) return;
  const tesselo::TTesseloAttributes attrs{{"id", detailId}};
  TTesseloElement* detail = doc->CreateElement("tr", &attrs);
  TTesseloElement* parent = row->Parent();
  TTesseloElement* next = nullptr;
  const auto& children = parent->Children();
  for (size_t i = 0; i + 1 < children.size(); ++i)
    if (children[i] == row) next = children[i + 1];
  if (next != nullptr)
    parent->InsertBefore(detail, next);
  else
    parent->AppendChild(detail);
  doc->SetInnerHtml(detail, card);
}

}  // namespace orv
