// The elements that stand for ::before and ::after: children of the element they decorate,
// whose own children come from the cascaded content value (strings with CSS escapes,
// attr(), counter(), counters() and url()).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "html/dom/Tesselo.HtmlTag.h"

namespace orv::tesselo {

class TTesseloElBeforeAfterBase : public TTesseloHtmlTag {
 public:
  TTesseloElBeforeAfterBase(TTesseloDocument* Document, bool IsBefore);
  // Gives the document back the count of the pieces it holds.
  ~TTesseloElBeforeAfterBase() override;

  void ComputeStyles(bool Recursive) override;
  void AddText(std::string_view Text);
  [[nodiscard]] static std::string ConvertEscape(const std::string& Hex);
  void AddFunction(const std::string& Name, const std::string& Args);

 private:
  // Rebuilds the children from Content; false when it produced none.
  bool BuildContent(const std::string& Content);
  // Registers El, whose text is Bytes long, and appends it; the piece, or null without a
  // document or when the document may hold no more pieces or bytes (the rest of the content is
  // then left out).
  TTesseloElement* AddPiece(std::unique_ptr<TTesseloElement> El, size_t Bytes);
  // Whether the content being built may add no further piece.
  [[nodiscard]] bool IsFull() const;
  // The bytes a piece may still hold (0 once the content is full).
  [[nodiscard]] size_t BytesLeft() const;
  // A piece did not fit in the bytes left: the content ends here, and no element makes
  // more until pieces are given back.
  void StopForBytes();
  int64_t FBytes = 0;     // the bytes of text of the pieces it holds
  bool FStopped = false;  // a piece of the content being built was left out
  std::shared_ptr<const std::string> FLastContent;
  bool FBuilt = false;
  bool FShown = false;  // whether the last cascade gave it content, and so a box
};

class TTesseloElBefore : public TTesseloElBeforeAfterBase {
 public:
  explicit TTesseloElBefore(TTesseloDocument* Document) : TTesseloElBeforeAfterBase(Document, true) {}
};

class TTesseloElAfter : public TTesseloElBeforeAfterBase {
 public:
  explicit TTesseloElAfter(TTesseloDocument* Document) : TTesseloElBeforeAfterBase(Document, false) {}
};

// The factory of generated elements that documents use: a new ::before (IsBefore) or
// ::after element, registered with Document; null without a document, which could not own it.
TTesseloElement* TesseloCreateBeforeAfter(TTesseloDocument* Document, bool IsBefore);

}  // namespace orv::tesselo
