// The computed background of one element: its image layers, colour and the per-layer lists
// of position, size, attachment, repeat, clip and origin (layer i takes entry i modulo the
// list's length). Filled when the element's style is computed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.Gradient.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

class TTesseloBackground {
 public:
  std::vector<std::unique_ptr<TTesseloImage>> Images;  // the first image is the top layer
  std::string BaseUrl;
  TTesseloWebColor Color = TTesseloWebColor::Transparent();
  std::vector<int32_t> Attachment;
  std::vector<TTesseloCssLength> PositionX;
  std::vector<TTesseloCssLength> PositionY;
  std::vector<TTesseloCssSize> Size;
  std::vector<int32_t> Repeat;
  std::vector<int32_t> Clip;
  std::vector<int32_t> Origin;
};

}  // namespace orv::tesselo
