// Basic shapes, path data and markers of TTesseloSvgRendererBase. Every curve reaches the
// drawing slots as a cubic Bézier: ellipses, rounded corners, quadratic segments and arcs are
// converted here.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/Base.Strings.h"
#include "html/svg/Tesselo.SvgRenderer.h"

namespace orv::tesselo {

namespace {

// A comma counts as plain white space, so "1,2", "1 2" and "1 , 2" all split into the same two
// values.
bool IsPathSeparator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }
// The letter e is missing from this set, which lets ParsePathData read an exponent such as "1e3"
// without taking the e for a new command.
bool IsPathCommand(char c) {
  switch (c) {
    case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v': case 'C': case 'c':
    case 'S': case 's': case 'Q': case 'q': case 'T': case 't': case 'A': case 'a': case 'Z': case 'z':
      return true;
    default:
      return false;
  }
}
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// DY comes first, as in atan2. The result lies between -180 and 180, with 90 pointing along
// positive Y: Degrees(10, 0) is 90. Two zeros give a multiple of 180 rather than an error, so a
// zero-length segment still has an angle.
float Degrees(float DY, float DX) { return float(std::atan2(double(DY), double(DX)) * 180.0 / std::numbers::pi); }

// Values in each complete group of a command letter.
size_t GroupSize(char Command) {
  // Setting bit 0x20 turns an ASCII capital into its small letter and leaves small letters alone,
  // so both forms share one case.
  switch (Command | 0x20) {
    case 'm': case 'l': case 't': return 2;
    case 'h': case 'v': return 1;
    case 'c': return 6;
    case 's': case 'q': return 4;
    case 'a': return 7;
    default: return 0;
  }
}

// Walks the complete groups of every command in order. OnGroup(Index, Lower, Values, P, OX, OY)
// gets the command's index and lower-case letter, its values and the group's first value, and
// the origin of relative coordinates: the current point (CX, CY) at the start of the group for
// lower-case letters, else (0, 0). OnClose runs for Z, OnEnd after each other command.
template <typename FGroup, typename FClose, typename FEnd>
void WalkPathGroups(const TTesseloSvgPathCmds& Cmds, const float& CX, const float& CY, FGroup&& OnGroup,
                    FClose&& OnClose, FEnd&& OnEnd) {
  for (size_t k = 0; k < Cmds.size(); ++k) {
    const TTesseloSvgPathCmd& cmd = Cmds[k];
    const char lower = char(cmd.Command | 0x20);
    if (lower == 'z') {
      // Z skips OnGroup and OnEnd, so the close handler has to do all the bookkeeping for it.
      // Values parsed after a Z are ignored.
      OnClose(cmd);
      continue;
    }
    const bool rel = cmd.Command == lower;
    const size_t g = GroupSize(cmd.Command);
    // Values that do not fill a group are dropped: "L 1 2 3" yields one group and the 3 is lost.
    // The test for g > 0 is needed because a zero step would loop forever.
    for (size_t p = 0; g > 0 && p + g <= cmd.Values.size(); p += g) {
      // CX and CY are references to the caller's variables, which OnGroup moves on, so each
      // relative group starts where the last one ended. From (0, 0), "l 1 0 1 0" reaches (1, 0)
      // and then (2, 0).
      OnGroup(k, lower, cmd.Values, p, rel ? CX : 0.0f, rel ? CY : 0.0f);
    }
    OnEnd(cmd);
  }
}

}  // namespace

// --------------------------------------------------------------------------- path data

TTesseloSvgPathCmds ParsePathData(std::string_view D) {
  TTesseloSvgPathCmds out;
  size_t i = 0;
  const size_t n = D.size();
  while (i < n) {
    const char c = D[i];
    if (!IsPathCommand(c)) {
      ++i;  // separators and stray characters where a command is expected
      continue;
    }
    TTesseloSvgPathCmd cmd;
    cmd.Command = c;
    ++i;
    while (true) {
      while (i < n && IsPathSeparator(D[i])) ++i;
      // The value list ends at the next command letter, which stays unread for the outer loop.
      if (i >= n || IsPathCommand(D[i])) break;
      // A token is an optional sign, digits, one point with digits, and an exponent. A second sign
      // or point therefore starts a new number without a separator: "10-5" gives 10 and -5, and
      // "1.5.5" gives 1.5 and .5.
      const size_t start = i;
      if (D[i] == '+' || D[i] == '-') ++i;
      while (i < n && IsDigitChar(D[i])) ++i;
      if (i < n && D[i] == '.') {
        ++i;
        while (i < n && IsDigitChar(D[i])) ++i;
      }
      if (i < n && (D[i] == 'e' || D[i] == 'E')) {
        ++i;
        if (i < n && (D[i] == '+' || D[i] == '-')) ++i;
        while (i < n && IsDigitChar(D[i])) ++i;
      }
      // Here i has not moved, so the character is neither a command nor part of a number. Leaving
      // the loop hands it to the outer loop, which skips ahead to the next command letter: "L 1 2
      // # 3 4" keeps just 1 and 2. Without this exit the loop would not end.
      if (i == start) break;  // an empty token ends the value list
      cmd.Values.push_back(SvgStrToFloat(D.substr(start, i - start)));
    }
    out.push_back(std::move(cmd));
  }
  return out;
}

// Follows the current point through the path without drawing, to find what RenderPath needs for
// its markers: both end points, the point the first segment heads for and the point the last
// segment comes from. For "M0 0 L10 0 L10 10" these give a start angle of 0 and an end angle of
// 90.
void ComputePathStats(const TTesseloSvgPathCmds& Cmds, TTesseloSvgPathStats& Stats) {
  Stats = TTesseloSvgPathStats{};
  float cx = 0, cy = 0, sx = 0, sy = 0;
  const auto lineStep = [&](float X, float Y) {
    // Must run before cx and cy change, since a straight segment arrives from the old current
    // point.
    Stats.EndDirX = cx;
    Stats.EndDirY = cy;
    if (!Stats.HasSegment) {
      Stats.StartDirX = X;
      Stats.StartDirY = Y;
      Stats.HasSegment = true;
    }
    cx = X;
    cy = Y;
  };
  const auto curveStep = [&](float X1, float Y1, float X2, float Y2, float X, float Y) {
    if (!Stats.HasSegment) {
      Stats.StartDirX = X1;
      Stats.StartDirY = Y1;
      Stats.HasSegment = true;
    }
    // A curve arrives along the line from its second control point, so that point replaces the
    // previous position as the end direction.
    Stats.EndDirX = X2;
    Stats.EndDirY = Y2;
    cx = X;
    cy = Y;
  };
  const auto onGroup = [&](size_t k, char lower, const std::vector<float>& v, size_t p, float ox, float oy) {
    switch (lower) {
      case 'm':
        if (p == 0) {
          cx = sx = ox + v[p];
          cy = sy = oy + v[p + 1];
          // The start is taken from the first command alone; a later move opens a new subpath but
          // leaves the start marker where it was.
          if (k == 0) {
            Stats.StartX = cx;
            Stats.StartY = cy;
          }
        } else {
          // Further pairs after a move are lines, so they count as segments, while the move itself
          // does not.
          lineStep(ox + v[p], oy + v[p + 1]);
        }
        break;
      case 'l':
      case 't':
        lineStep(ox + v[p], oy + v[p + 1]);
        break;
      case 'h':
        // cy is already absolute, so oy must not be added to it; the vertical case treats cx the
        // same way.
        lineStep(ox + v[p], cy);
        break;
      case 'v':
        lineStep(cx, oy + v[p]);
        break;
      case 'c':
        curveStep(ox + v[p], oy + v[p + 1], ox + v[p + 2], oy + v[p + 3], ox + v[p + 4], oy + v[p + 5]);
        break;
      case 'q':
      case 's':
        // The first control point given stands for both. For Q that is its one control point; for
        // S it is the second control point, and the reflected first one is not worked out here.
        curveStep(ox + v[p], oy + v[p + 1], ox + v[p], oy + v[p + 1], ox + v[p + 2], oy + v[p + 3]);
        break;
      case 'a':
        // An arc is counted as its chord, so both directions follow the straight line between its
        // end points.
        lineStep(ox + v[p + 5], oy + v[p + 6]);
        break;
      default:
        break;
    }
  };
  const auto onClose = [&](const TTesseloSvgPathCmd&) {
    // Closing adds a segment if the current point is away from the subpath start. When the path
    // has already returned there, the direction of the last drawn segment is kept.
    if (cx != sx || cy != sy) lineStep(sx, sy);
  };
  WalkPathGroups(Cmds, cx, cy, onGroup, onClose, [](const TTesseloSvgPathCmd&) {});
  Stats.EndX = cx;
  Stats.EndY = cy;
}

// --------------------------------------------------------------------------- emission

void TTesseloSvgRendererBase::EmMove(float X, float Y) {
  // EmMove, EmLine and EmCurve are the way shape code reaches the drawing slots. They map points
  // while EmitShapeGeometry has EmitMatrix set, and otherwise pass the coordinates on as they are.
  if (EmitMatrix != nullptr) {
    const TTesseloSvgMatrix& m = *EmitMatrix;
    DoMoveTo(m.A * X + m.C * Y + m.E, m.B * X + m.D * Y + m.F);
  } else {
    DoMoveTo(X, Y);
  }
}

void TTesseloSvgRendererBase::EmLine(float X, float Y) {
  if (EmitMatrix != nullptr) {
    const TTesseloSvgMatrix& m = *EmitMatrix;
    DoLineTo(m.A * X + m.C * Y + m.E, m.B * X + m.D * Y + m.F);
  } else {
    DoLineTo(X, Y);
  }
}

// An affine map of a Bézier is the Bézier of its mapped control points, so transforming the three
// points is exact and needs no subdivision.
void TTesseloSvgRendererBase::EmCurve(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  if (EmitMatrix != nullptr) {
    const TTesseloSvgMatrix& m = *EmitMatrix;
    const auto mx = [&](float x, float y) { return m.A * x + m.C * y + m.E; };
    const auto my = [&](float x, float y) { return m.B * x + m.D * y + m.F; };
    DoCurveTo(mx(X1, Y1), my(X1, Y1), mx(X2, Y2), my(X2, Y2), mx(X3, Y3), my(X3, Y3));
  } else {
    DoCurveTo(X1, Y1, X2, Y2, X3, Y3);
  }
}

// Draws four quarter curves from the top point through right, bottom and left, with control points
// kSvgCircleK times the radius from each quarter's ends. The last curve returns to the first
// point, but no close is issued; EmitClipChild adds one. Both callers check that the radii are
// positive.
void TTesseloSvgRendererBase::EmitBezierEllipse(float CX, float CY, float RX, float RY) {
  const float a = kSvgCircleK * RX;
  const float b = kSvgCircleK * RY;
  EmMove(CX, CY - RY);
  EmCurve(CX + a, CY - RY, CX + RX, CY - b, CX + RX, CY);
  EmCurve(CX + RX, CY + b, CX + a, CY + RY, CX, CY + RY);
  EmCurve(CX - a, CY + RY, CX - RX, CY + b, CX - RX, CY);
  EmCurve(CX - RX, CY - b, CX - a, CY - RY, CX, CY - RY);
}

// Converts an arc given by its end points into centre, start angle and sweep, then into cubics of
// at most a quarter turn. It works in double and narrows to float on output. The pen must already
// be at (X1, Y1), since nothing here moves it there.
void TTesseloSvgRendererBase::ArcToBezier(bool LargeArc, bool Sweep, float X1, float Y1, float RX, float RY,
                                          float Angle, float X2, float Y2) {
  // Nearly equal end points draw nothing, because they fix no single ellipse. The caller still
  // moves its current point to the end.
  if (std::fabs(X2 - X1) < 0.001f && std::fabs(Y2 - Y1) < 0.001f) return;
  double rx = std::fabs(double(RX));
  double ry = std::fabs(double(RY));
  // A radius close to zero would be divided by below, so the arc becomes a straight line.
  if (rx < 0.001 || ry < 0.001) {
    EmLine(X2, Y2);
    return;
  }
  const double phi = double(Angle) * std::numbers::pi / 180.0;
  const double cp = std::cos(phi);
  const double sp = std::sin(phi);
  // Half the chord is turned into the ellipse's own axes, where the rotation drops out of the
  // centre equations.
  const double dx = (double(X1) - X2) / 2;
  const double dy = (double(Y1) - Y2) / 2;
  const double x1p = cp * dx + sp * dy;
  const double y1p = -sp * dx + cp * dy;
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  // Above 1 the ellipse is too small to reach both end points, so both radii grow by the same
  // factor until it just does. With radius 5 from (0, 0) to (20, 0), lambda is 100 / 25 = 4, k is
  // 2 and the radius becomes 10.
  if (lambda > 1) {
    const double k = std::sqrt(lambda);
    rx *= k;
    ry *= k;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // After such scaling num is about zero and rounding can push it below; the clamp keeps the
  // square root real. In that case s is about 0 and the centre falls on the middle of the chord.
  double s = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // Two ellipses usually pass through both end points, one centre on each side of the chord;
  // comparing the flags picks the side.
  if (LargeArc == Sweep) s = -s;
  const double cxp = s * rx * y1p / ry;
  const double cyp = -s * ry * x1p / rx;
  const double cx = cp * cxp - sp * cyp + (double(X1) + X2) / 2;
  const double cy = sp * cxp + cp * cyp + (double(Y1) + Y2) / 2;
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  // The lower bounds avoid division by zero, and the clamps below keep rounding from pushing a
  // cosine past 1, where acos gives NaN.
  const double nu = std::max(0.0001, std::hypot(ux, uy));
  const double nuv = std::max(0.0001, std::hypot(ux, uy) * std::hypot(vx, vy));
  double theta = std::acos(std::clamp(ux / nu, -1.0, 1.0));
  if (uy < 0) theta = -theta;
  double delta = std::acos(std::clamp((ux * vx + uy * vy) / nuv, -1.0, 1.0));
  // acos gives an angle without direction; the sign of the cross product supplies it.
  if (ux * vy - uy * vx < 0) delta = -delta;
  // A full turn is added or taken off when the sign disagrees with the sweep flag, so an angle of
  // -90 degrees with Sweep set becomes 270.
  if (Sweep && delta < 0) delta += 2 * std::numbers::pi;
  if (!Sweep && delta > 0) delta -= 2 * std::numbers::pi;
  // Extreme input can still leave a value that is not finite; the line then keeps the path
  // connected to the end point.
  if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) {
    EmLine(X2, Y2);
    return;
  }
  // One curve per started quarter turn: 180 degrees gives 2 and 200 gives 3. The small subtraction
  // stops rounding noise just above a whole number from adding another curve.
  const int n = std::max(1, int(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double d = delta / n;
  // Distance of the control points along the tangents on a unit circle, about 0.5523 for a quarter
  // turn. It has the sign of d, so arcs in either direction use the same formulas.
  const double t = 4.0 / 3.0 * std::tan(d / 4);
  // Points are built on the unit circle, then scaled by the radii, rotated by phi and moved to the
  // centre.
  const auto mapX = [&](double x, double y) { return float(cp * rx * x - sp * ry * y + cx); };
  const auto mapY = [&](double x, double y) { return float(sp * rx * x + cp * ry * y + cy); };
  for (int i = 0; i < n; ++i) {
    const double a0 = theta + i * d;
    const double a1 = a0 + d;
    const double e1x = std::cos(a0) - t * std::sin(a0), e1y = std::sin(a0) + t * std::cos(a0);
    const double e2x = std::cos(a1) + t * std::sin(a1), e2y = std::sin(a1) - t * std::cos(a1);
    const double ex = std::cos(a1), ey = std::sin(a1);
    EmCurve(mapX(e1x, e1y), mapY(e1x, e1y), mapX(e2x, e2y), mapY(e2x, e2y), mapX(ex, ey), mapY(ex, ey));
  }
}

// Turns parsed commands into drawing calls for both RenderPath and EmitClipChild. The locals hold
// absolute coordinates: current point, subpath start and the control points that S and T mirror.
// It neither paints nor opens a frame.
void TTesseloSvgRendererBase::EmitPathCommands(const TTesseloSvgPathCmds& Cmds) {
  float cx = 0, cy = 0, sx = 0, sy = 0;
  float lcx = 0, lcy = 0;  // second control point of the last cubic
  float lqx = 0, lqy = 0;  // control point of the last quadratic
  char prev = 0;
  const auto onGroup = [&](size_t k, char lower, const std::vector<float>& v, size_t p, float ox, float oy) {
    const char command = Cmds[k].Command;
    switch (lower) {
      case 'm':
        if (p == 0) {
          cx = sx = ox + v[p];
          cy = sy = oy + v[p + 1];
          EmMove(cx, cy);
        } else {
          cx = ox + v[p];
          cy = oy + v[p + 1];
          EmLine(cx, cy);
        }
        break;
      case 'l':
        cx = ox + v[p];
        cy = oy + v[p + 1];
        EmLine(cx, cy);
        break;
      case 'h':
        cx = ox + v[p];
        EmLine(cx, cy);
        break;
      case 'v':
        cy = oy + v[p];
        EmLine(cx, cy);
        break;
      case 'c':
        EmCurve(ox + v[p], oy + v[p + 1], ox + v[p + 2], oy + v[p + 3], ox + v[p + 4], oy + v[p + 5]);
        lcx = ox + v[p + 2];
        lcy = oy + v[p + 3];
        cx = ox + v[p + 4];
        cy = oy + v[p + 5];
        break;
      case 's': {
        // Mirroring applies after another cubic; otherwise the first control point is the current
        // point. If the last cubic ended at (10, 0) with second control (8, 4), the new first
        // control is (12, -4).
        const bool reflect = prev == 'C' || prev == 'c' || prev == 'S' || prev == 's';
        const float c1x = reflect ? 2 * cx - lcx : cx;
        const float c1y = reflect ? 2 * cy - lcy : cy;
        EmCurve(c1x, c1y, ox + v[p], oy + v[p + 1], ox + v[p + 2], oy + v[p + 3]);
        lcx = ox + v[p];
        lcy = oy + v[p + 1];
        cx = ox + v[p + 2];
        cy = oy + v[p + 3];
        // Set inside the group so that the next group of the same S mirrors this one; onEnd would
        // be too late for that.
        prev = command;
        break;
      }
      case 'q':
      case 't': {
        float qx = 0, qy = 0, px = 0, py = 0;
        if (lower == 'q') {
          qx = ox + v[p];
          qy = oy + v[p + 1];
          px = ox + v[p + 2];
          py = oy + v[p + 3];
        } else {
          // T mirrors after a quadratic alone. Otherwise its control point is the current point
          // and the curve runs straight, but the point is still stored for a following T.
          const bool reflect = prev == 'Q' || prev == 'q' || prev == 'T' || prev == 't';
          qx = reflect ? 2 * cx - lqx : cx;
          qy = reflect ? 2 * cy - lqy : cy;
          px = ox + v[p];
          py = oy + v[p + 1];
          prev = command;
        }
        // A quadratic equals the cubic whose control points lie two thirds of the way from each
        // end to its control point. From (0, 0) by (3, 3) to (6, 0) they are (2, 2) and (4, 2). cx
        // and cy must still hold the start here.
        EmCurve(cx + 2.0f / 3.0f * (qx - cx), cy + 2.0f / 3.0f * (qy - cy), px + 2.0f / 3.0f * (qx - px),
                py + 2.0f / 3.0f * (qy - py), px, py);
        lqx = qx;
        lqy = qy;
        cx = px;
        cy = py;
        break;
      }
      case 'a': {
        const float ex = ox + v[p + 5];
        const float ey = oy + v[p + 6];
        ArcToBezier(v[p + 3] != 0, v[p + 4] != 0, cx, cy, v[p], v[p + 1], v[p + 2], ex, ey);
        // The current point takes the exact end values from the path, not the computed end of the
        // last curve, so rounding does not build up and an arc that drew nothing still moves on.
        cx = ex;
        cy = ey;
        break;
      }
      default:
        break;
    }
  };
  const auto onClose = [&](const TTesseloSvgPathCmd& cmd) {
    DoClosePath();
    // After a close the pen is back at the subpath start, which is where a following relative
    // command counts from.
    cx = sx;
    cy = sy;
    prev = cmd.Command;
  };
  // S and T set the previous letter per group: with no complete group they leave it.
  const auto onEnd = [&](const TTesseloSvgPathCmd& cmd) {
    const char lower = char(cmd.Command | 0x20);
    if (lower != 's' && lower != 't') prev = cmd.Command;
  };
  WalkPathGroups(Cmds, cx, cy, onGroup, onClose, onEnd);
}

// Adds the outline of a rectangle, with or without rounded corners, and closes it. It returns
// false and emits nothing when a side is not positive. RenderRect and EmitClipChild share it, so
// it does not paint.
bool TTesseloSvgRendererBase::EmitRect(const TDOMElement* Node) {
  const float x = ParseSvgFloat(GetAttr(Node, "x", "0"));
  const float y = ParseSvgFloat(GetAttr(Node, "y", "0"));
  const float w = ParseSvgFloat(GetAttr(Node, "width", "0"));
  const float h = ParseSvgFloat(GetAttr(Node, "height", "0"));
  float rx = ParseSvgFloat(GetAttr(Node, "rx", "0"));
  float ry = ParseSvgFloat(GetAttr(Node, "ry", "0"));
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return false;
  // A missing radius copies the other one. Reading the attribute itself tells a missing ry from an
  // explicit ry="0", which stays zero.
  if (rx > 0 && ry == 0 && Node->GetAttribute("ry").empty()) ry = rx;
  if (ry > 0 && rx == 0 && Node->GetAttribute("rx").empty()) rx = ry;
  if (rx <= 0 && ry <= 0) {
    EmMove(x, y);
    EmLine(x + w, y);
    EmLine(x + w, y + h);
    EmLine(x, y + h);
  } else {
    // Each radius is held to half its side, so opposite corners meet at most: a width of 30 with
    // rx 20 uses 15.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    const float k = kSvgCircleK;
    // The outline starts after the top left corner and goes through right, bottom and left, ending
    // with that corner's curve.
    EmMove(x + rx, y);
    EmLine(x + w - rx, y);
    EmCurve(x + w - rx + k * rx, y, x + w, y + ry - k * ry, x + w, y + ry);
    EmLine(x + w, y + h - ry);
    EmCurve(x + w, y + h - ry + k * ry, x + w - rx + k * rx, y + h, x + w - rx, y + h);
    EmLine(x + rx, y + h);
    EmCurve(x + rx - k * rx, y + h, x, y + h - ry + k * ry, x, y + h - ry);
    EmLine(x, y + ry);
    EmCurve(x, y + ry - k * ry, x + rx - k * rx, y, x + rx, y);
  }
  DoClosePath();
  return true;
}

// --------------------------------------------------------------------------- shapes

void TTesseloSvgRendererBase::RenderShape(const TDOMElement* Node, const TTesseloSvgState& State) {
  const std::string name = SvgElementName(Node);
  if (name == "rect") {
    RenderRect(Node, State);
  } else if (name == "circle") {
    RenderCircle(Node, State);
  } else if (name == "ellipse") {
    RenderEllipse(Node, State);
  } else if (name == "line") {
    RenderLine(Node, State);
  } else if (name == "polyline" || name == "polygon") {
    RenderPolyline(Node, State, name == "polygon");
  } else if (name == "path") {
    RenderPath(Node, State);
  }
}

void TTesseloSvgRendererBase::RenderRect(const TDOMElement* Node, const TTesseloSvgState& State) {
  // Tested before BeginFrame, so an empty rectangle opens no frame and EmitRect below cannot
  // refuse its size.
  if (!(ParseSvgFloat(GetAttr(Node, "width", "0")) > 0) || !(ParseSvgFloat(GetAttr(Node, "height", "0")) > 0)) return;
  const bool pushed = BeginFrame(Node, State);
  EmitRect(Node);
  DoFillAndStroke(State);
  EndFrame(pushed);
}

void TTesseloSvgRendererBase::RenderCircle(const TDOMElement* Node, const TTesseloSvgState& State) {
  const float r = ParseSvgFloat(GetAttr(Node, "r", "0"));
  RenderEllipseShape(Node, State, r, r);
}

void TTesseloSvgRendererBase::RenderEllipse(const TDOMElement* Node, const TTesseloSvgState& State) {
  RenderEllipseShape(Node, State, ParseSvgFloat(GetAttr(Node, "rx", "0")), ParseSvgFloat(GetAttr(Node, "ry", "0")));
}

void TTesseloSvgRendererBase::RenderEllipseShape(const TDOMElement* Node, const TTesseloSvgState& State, float RX,
                                                 float RY) {
  // Returning before BeginFrame leaves nothing to undo. Zero, negative and NaN radii all end here.
  if (!(RX > 0) || !(RY > 0)) return;
  const bool pushed = BeginFrame(Node, State);
  EmitBezierEllipse(ParseSvgFloat(GetAttr(Node, "cx", "0")), ParseSvgFloat(GetAttr(Node, "cy", "0")), RX, RY);
  DoFillAndStroke(State);
  EndFrame(pushed);
}

void TTesseloSvgRendererBase::RenderLine(const TDOMElement* Node, const TTesseloSvgState& State) {
  const float x1 = ParseSvgFloat(GetAttr(Node, "x1", "0"));
  const float y1 = ParseSvgFloat(GetAttr(Node, "y1", "0"));
  const float x2 = ParseSvgFloat(GetAttr(Node, "x2", "0"));
  const float y2 = ParseSvgFloat(GetAttr(Node, "y2", "0"));
  // Without a stroke the whole element is skipped, markers included.
  if (!State.HasStroke) return;
  const bool pushed = BeginFrame(Node, State);
  EmMove(x1, y1);
  EmLine(x2, y2);
  DoFillAndStroke(State);
  const float angle = Degrees(y2 - y1, x2 - x1);
  RenderMarkers(State, x1, y1, x2, y2, angle, angle);
  EndFrame(pushed);
}

void TTesseloSvgRendererBase::RenderPolyline(const TDOMElement* Node, const TTesseloSvgState& State, bool Closed) {
  const std::string points = Node->GetAttribute("points");
  if (points.empty()) return;
  const TTesseloSingleArray v = ParseSvgFloatList(points);
  // Fewer than two points make no line. An odd last value is ignored through the division below: 5
  // values give n = 2. Having n >= 2 also keeps the index 2 * n - 4 in range.
  if (v.size() < 4) return;
  const size_t n = v.size() / 2;
  const bool pushed = BeginFrame(Node, State);
  EmMove(v[0], v[1]);
  for (size_t i = 1; i < n; ++i) EmLine(v[2 * i], v[2 * i + 1]);
  if (Closed) DoClosePath();
  DoFillAndStroke(State);
  if (!Closed) {
    // The start angle follows the first segment and the end angle the last. With two points both
    // describe the same segment.
    RenderMarkers(State, v[0], v[1], v[2 * n - 2], v[2 * n - 1], Degrees(v[3] - v[1], v[2] - v[0]),
                  Degrees(v[2 * n - 1] - v[2 * n - 3], v[2 * n - 2] - v[2 * n - 4]));
  }
  EndFrame(pushed);
}

void TTesseloSvgRendererBase::RenderPath(const TDOMElement* Node, const TTesseloSvgState& State) {
  const std::string d = Node->GetAttribute("d");
  if (d.empty()) return;
  const bool pushed = BeginFrame(Node, State);
  const TTesseloSvgPathCmds cmds = ParsePathData(d);
  EmitPathCommands(cmds);
  TTesseloSvgPathStats stats;
  ComputePathStats(cmds, stats);
  // Painting comes before RenderMarkers so that the markers lie on top of the path.
  DoFillAndStroke(State);
  float a0 = 0, a1 = 0;
  // With no segment there is no direction, and both angles stay 0.
  if (stats.HasSegment) {
    a0 = Degrees(stats.StartDirY - stats.StartY, stats.StartDirX - stats.StartX);
    a1 = Degrees(stats.EndY - stats.EndDirY, stats.EndX - stats.EndDirX);
  }
  RenderMarkers(State, stats.StartX, stats.StartY, stats.EndX, stats.EndY, a0, a1);
  EndFrame(pushed);
}

// Adds a shape's outline with its points already mapped through M, using the same emitters as
// normal drawing. M is held by pointer, so it has to live until the call returns.
void TTesseloSvgRendererBase::EmitShapeGeometry(const TDOMElement* Node, const TTesseloSvgMatrix& M) {
  const TTesseloSvgMatrix* saved = EmitMatrix;
  EmitMatrix = &M;
  struct TRestore {
    const TTesseloSvgMatrix*& Slot;
    // The destructor puts the former matrix back on return and on an exception alike, so nested
    // calls work and later drawing is not mapped by a dead pointer.
    const TTesseloSvgMatrix* Old;
    ~TRestore() { Slot = Old; }
  } restore{EmitMatrix, saved};
  EmitClipChild(Node, 0);
}

// Emits the geometry of one element with no frame, fill or stroke. Names not handled here, such as
// line and polyline, add nothing.
void TTesseloSvgRendererBase::EmitClipChild(const TDOMElement* Node, int32_t Depth) {
  const std::string name = SvgElementName(Node);
  if (name == "path") {
    EmitPathCommands(ParsePathData(Node->GetAttribute("d")));
  } else if (name == "rect") {
    EmitRect(Node);
  } else if (name == "circle" || name == "ellipse") {
    const float rx = ParseSvgFloat(GetAttr(Node, name == "circle" ? "r" : "rx", "0"));
    const float ry = name == "circle" ? rx : ParseSvgFloat(GetAttr(Node, "ry", "0"));
    if (!(rx > 0) || !(ry > 0)) return;
    EmitBezierEllipse(ParseSvgFloat(GetAttr(Node, "cx", "0")), ParseSvgFloat(GetAttr(Node, "cy", "0")), rx, ry);
    DoClosePath();
  } else if (name == "polygon") {
    // Pairs after the first pair of an M are lines, so putting M before the list and Z after it
    // makes a closed polygon: "0,0 10,0 10,10" becomes "M0,0 10,0 10,10Z".
    EmitPathCommands(ParsePathData("M" + Node->GetAttribute("points") + "Z"));
  } else if (name == "use") {
    // A use naming itself, or a cycle of uses, ends at the use depth.
    if (!IdMap || Depth >= kSvgMaxUseDepth) return;
    const std::string href = GetHref(Node);
    if (href.empty() || href[0] != '#') return;
    const auto it = IdMap->find(href.substr(1));
    if (it != IdMap->end()) EmitClipChild(it->second, Depth + 1);
  }
}

// --------------------------------------------------------------------------- markers

void TTesseloSvgRendererBase::RenderMarkers(const TTesseloSvgState& State, float StartX, float StartY, float EndX,
                                            float EndY, float StartAngle, float EndAngle) {
  if (State.MarkerStart.empty() && State.MarkerMid.empty() && State.MarkerEnd.empty()) return;
  const float w = State.StrokeWidth;
  if (!State.MarkerStart.empty()) {
    const std::string id = ExtractUrlId(State.MarkerStart);
    if (!id.empty()) RenderMarkerAt(id, State, true, StartX, StartY, StartAngle, w);
  }
  if (!State.MarkerEnd.empty()) {
    const std::string id = ExtractUrlId(State.MarkerEnd);
    if (!id.empty()) RenderMarkerAt(id, State, false, EndX, EndY, EndAngle, w);
  }
}

void TTesseloSvgRendererBase::RenderMarkerAt(const std::string& Id, const TTesseloSvgState& State, bool IsStart,
                                             float X, float Y, float Angle, float StrokeWidth) {
  // Marker content can have markers of its own, even the same one; the depth limit ends such a
  // cycle. MarkerDepth rises just before the content is drawn.
  if (!IdMap || MarkerDepth >= kSvgMaxMarkerDepth) return;
  const auto it = IdMap->find(Id);
  if (it == IdMap->end() || SvgElementName(it->second) != "marker") return;
  const TDOMElement* marker = it->second;
  const float mw = ParseSvgFloat(GetAttr(marker, "markerWidth", "3"));
  const float mh = ParseSvgFloat(GetAttr(marker, "markerHeight", "3"));
  const float refX = ParseSvgFloat(GetAttr(marker, "refX", "0"));
  const float refY = ParseSvgFloat(GetAttr(marker, "refY", "0"));
  const std::string orient = GetAttr(marker, "orient", "auto");
  const std::string units = GetAttr(marker, "markerUnits", "strokeWidth");
  const std::string viewBox = marker->GetAttribute("viewBox");
  float vx = 0, vy = 0, vw = 0, vh = 0;
  if (!viewBox.empty()) ParseViewBox(viewBox, vx, vy, vw, vh);
  float sx = 1, sy = 1;
  // The viewBox is stretched to the marker size on each axis separately: a markerWidth of 3 over a
  // viewBox width of 10 gives sx = 0.3. Without a positive size both factors stay 1, which also
  // avoids dividing by zero.
  if (!viewBox.empty() && vw > 0 && vh > 0) {
    sx = mw / vw;
    sy = mh / vh;
  }
  // Each factor applies before the ones already composed.
  TTesseloSvgMatrix m = TTesseloSvgMatrix::CreateTranslate(X, Y);
  if (orient == "auto" || orient == "auto-start-reverse") {
    m = m.Multiply(TTesseloSvgMatrix::CreateRotate(Angle + (IsStart && orient == "auto-start-reverse" ? 180.0f : 0.0f)));
  }
  if (units == "strokeWidth") m = m.Multiply(TTesseloSvgMatrix::CreateScale(StrokeWidth, StrokeWidth));
  // Brings the reference point to the origin, in units after the viewBox scale. With viewBox "0 0
  // 10 10", markerWidth 5 and refX 10, sx is 0.5 and the shift is -5, so content at x = 10 lands
  // on X whatever the angle or stroke width.
  m = m.Multiply(TTesseloSvgMatrix::CreateTranslate(-(refX - vx) * sx, -(refY - vy) * sy));
  m = m.Multiply(TTesseloSvgMatrix::CreateScale(sx, sy));
  m = m.Multiply(TTesseloSvgMatrix::CreateTranslate(-vx, -vy));
  DoSaveState();
  DoSetTransform(m);
  {
    // Saves the outer context paint and restores it, with the depth, when the block ends, even by
    // an exception. The block closes before DoRestoreState, so a nested marker leaves the outer
    // one's values in place.
    struct TRestoreContext {
      TTesseloSvgRendererBase& R;
      TTesseloWebColor Fill, Stroke;
      bool HasFill, HasStroke;
      ~TRestoreContext() {
        R.ContextFill = Fill;
        R.ContextStroke = Stroke;
        R.HasContextFill = HasFill;
        R.HasContextStroke = HasStroke;
        --R.MarkerDepth;
      }
    } restore{*this, ContextFill, ContextStroke, HasContextFill, HasContextStroke};
    ++MarkerDepth;
    ContextFill = State.FillColor;
    ContextStroke = State.StrokeColor;
    // Just a plain colour is offered as context paint; when the fill or stroke refers to a URL,
    // the flag is off.
    HasContextFill = State.FillUrl.empty() && State.HasFill;
    HasContextStroke = State.StrokeUrl.empty() && State.HasStroke;
    // The marker inherits from RootState, not from the shape's State, so the shape's own styles do
    // not leak into it. They reach it through the context colours.
    RenderGroup(marker, InheritState(marker, RootState));
  }
  DoRestoreState();
}

}  // namespace orv::tesselo
