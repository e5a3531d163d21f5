// The table, row and cell classes: they turn the old HTML table attributes into
// declarations of the element's declared style; the table keeps rules, cellpadding and
// border for its cells, and accepts as children only row groups, captions, column groups
// and the style and script elements the parser may place inside it.
#pragma once

#include <string>

#include "html/dom/Tesselo.HtmlTag.h"

namespace orv::tesselo {

class TTesseloElTable : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  std::string Rules;  // lower case
  std::string CellPadding;
  std::string BorderAttr;
  bool AppendChild(TTesseloElement* Child) override;
  void ParseAttributes() override;
};

class TTesseloElTr : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

class TTesseloElTd : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

}  // namespace orv::tesselo
