// The simple element classes: body, br, div, p, font, link, title, ol, ul, hr and base
// differ from a plain tag by a presentational attribute turned into CSS or a value handed
// to the document or its container; script and style keep their text out of layout (a
// style element hands its text to the document as a sheet); comments and CDATA keep text.
#pragma once

#include <string>

#include "html/dom/Tesselo.HtmlTag.h"

namespace orv::tesselo {

class TTesseloElBody : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  [[nodiscard]] bool IsBody() const override { return true; }
};

class TTesseloElBreak : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  [[nodiscard]] bool IsBreak() const override { return true; }
};

class TTesseloElDiv : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

class TTesseloElPara : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

class TTesseloElFont : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

class TTesseloElLink : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

class TTesseloElTitle : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

class TTesseloElOl : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

class TTesseloElUl : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

class TTesseloElHr : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

class TTesseloElBase : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  void ParseAttributes() override;
};

// Collects its children's text and makes no box.
class TTesseloElScript : public TTesseloElement {
 public:
  using TTesseloElement::TTesseloElement;
  std::string ScriptText;
  bool AppendChild(TTesseloElement* Child) override;
  [[nodiscard]] int32_t GetTag() const override;
  [[nodiscard]] std::string GetTagName() const override { return "script"; }
  std::unique_ptr<TTesseloRenderItem> CreateRenderItem(TTesseloRenderItem*) override;
};

// Keeps its text pieces (not as children) and hands their text to the document as a sheet.
class TTesseloElStyle : public TTesseloElement {
 public:
  using TTesseloElement::TTesseloElement;
  TTesseloElementList TextChildren;  // owned by the document
  bool AppendChild(TTesseloElement* Child) override;
  // Frees the text pieces: new content replaces the sheet rather than adding to it.
  void ClearRecursive() override;
  [[nodiscard]] int32_t GetTag() const override;
  [[nodiscard]] std::string GetTagName() const override { return "style"; }
  void ComputeStyles(bool Recursive) override;
  void ParseAttributes() override;
};

class TTesseloElCData : public TTesseloElement {
 public:
  using TTesseloElement::TTesseloElement;
  std::string Text;
  void SetData(const std::string& Data) override { Text += Data; }
  void GetText(std::string& S) const override { S += Text; }
};

class TTesseloElComment : public TTesseloElement {
 public:
  using TTesseloElement::TTesseloElement;
  std::string Text;
  void SetData(const std::string& Data) override { Text += Data; }
  [[nodiscard]] bool IsComment() const override { return true; }
  void GetText(std::string& S) const override { S += Text; }
  std::unique_ptr<TTesseloRenderItem> CreateRenderItem(TTesseloRenderItem*) override;
};

}  // namespace orv::tesselo
