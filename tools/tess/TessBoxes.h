// The border boxes of a laid-out page's elements that have an id, as the page tools report
// them and the layout parity test compares them with the browser's.
#pragma once

#include <map>
#include <string>

#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

class TTesseloDocument;

// Border box of every element with an id, in page coordinates. An inline element split over
// lines or around a block reports the union of its fragments. Rows and row groups are not
// the origin of the boxes inside them: the table places its cells in its own content box.
[[nodiscard]] std::map<std::string, TTesseloPosition> TessElementBoxes(const TTesseloDocument& Doc);

// The boxes as a JSON object: id -> [x, y, width, height].
[[nodiscard]] std::string TessBoxesJson(const std::map<std::string, TTesseloPosition>& Boxes);

}  // namespace orv::tesselo
