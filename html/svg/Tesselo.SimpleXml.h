// A forgiving, single-pass XML reader for SVG text. It never rejects input: it drops
// namespace prefixes, ignores comments, processing instructions and declarations, closes
// the innermost open element at any end tag, and ends open elements at the end of input.
// Node values and attribute values are UTF-8 (the engine's string type throughout).
//
// Hostile input is bounded: elements nested deeper than kXmlMaxDepth are dropped with their
// content, trees are freed without recursion, and the DOCTYPE entity pre-pass expands each
// reference once, never inside inserted text, within a growth limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orv::tesselo {

inline constexpr int32_t kXmlMaxDepth = 256;
// The entity pre-pass adds at most this many bytes to the text; references met after that
// stay as written.
inline constexpr size_t kXmlMaxEntityGrowth = size_t(8) << 20;

// A node owns its children; FirstChild, LastChild and NextSibling only point into them.
class TDOMNode {
 public:
  TDOMNode() = default;
  explicit TDOMNode(int32_t Type) : NodeType(Type) {}
  // Frees the whole subtree iteratively, so a deep tree cannot exhaust the stack.
  virtual ~TDOMNode();
  TDOMNode(const TDOMNode&) = delete;
  TDOMNode& operator=(const TDOMNode&) = delete;

  // Takes Child as the last child and returns it.
  TDOMNode* AppendChild(std::unique_ptr<TDOMNode> Child);

  int32_t NodeType = 3;  // 1 element, 3 text, 9 document
  std::string NodeValue;
  TDOMNode* FirstChild = nullptr;
  TDOMNode* LastChild = nullptr;
  TDOMNode* NextSibling = nullptr;

 private:
  std::vector<std::unique_ptr<TDOMNode>> FChildren;
};

class TDOMElement;

class TDOMNamedNodeMap {
 public:
  explicit TDOMNamedNodeMap(TDOMElement* Owner) : Element(Owner) {}
  // The element's scratch node holding the value of the first attribute named Name (ASCII
  // case ignored), nullptr when there is none.
  TDOMNode* GetNamedItem(std::string_view Name) const;

  TDOMElement* Element;
};

class TDOMElement : public TDOMNode {
 public:
  explicit TDOMElement(std::string Name);

  // The first attribute named Name (ASCII case ignored), '' when there is none.
  [[nodiscard]] std::string GetAttribute(std::string_view Name) const;
  // Index of the first attribute named Name, -1 when none.
  [[nodiscard]] int32_t FindAttribute(std::string_view Name) const;

  std::string NodeName;
  std::vector<std::string> AttrNames;
  std::vector<std::string> AttrValues;
  std::unique_ptr<TDOMNode> ValueNode;
  std::unique_ptr<TDOMNamedNodeMap> Attributes;
};

class TXMLDocument : public TDOMNode {
 public:
  TXMLDocument() : TDOMNode(9) {}
  TDOMElement* DocumentElement = nullptr;  // the document's only child
};

// Reads the document from Text. Doc is null when Text is empty or no root element can be
// read (text before the root, an empty name after "<").
void ReadXMLFile(std::unique_ptr<TXMLDocument>& Doc, std::string_view Text);

// Expands the internal entities declared in the DOCTYPE at Text[DoctypeStart..DoctypeEnd]
// (0-based, inclusive) and removes that declaration from Text. All declarations are read
// first (the first of a name wins; SYSTEM and PUBLIC entities are ignored); then every
// "&name;" of a declared entity in the rest of Text is replaced in one forward pass, never
// inside inserted text, until the text has grown by kXmlMaxEntityGrowth.
void ExpandDoctypeEntities(std::string& Text, size_t DoctypeStart, size_t DoctypeEnd);

}  // namespace orv::tesselo
