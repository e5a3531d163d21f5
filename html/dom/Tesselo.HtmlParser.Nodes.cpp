// The parser's tree: nodes that own their children, and the marker of the list of active
// formatting elements.
#include <algorithm>

#include "html/dom/Tesselo.HtmlParser.h"

namespace orv::tesselo {

using enum TTesseloHtmlNodeType;

TTesseloHtmlNode::~TTesseloHtmlNode() {
  // Free the subtree with an explicit work list: hostile nesting must not exhaust the stack.
  if (Children.empty()) return;
  std::vector<std::unique_ptr<TTesseloHtmlNode>> work = std::move(Children);
  Children.clear();
  while (!work.empty()) {
    std::unique_ptr<TTesseloHtmlNode> node = std::move(work.back());
    work.pop_back();
    for (auto& child : node->Children) work.push_back(std::move(child));
    node->Children.clear();
  }
}

TTesseloHtmlNode* TTesseloHtmlNode::AppendChild(std::unique_ptr<TTesseloHtmlNode> Child) {
  Child->Parent = this;
  Children.push_back(std::move(Child));
  return Children.back().get();
}

std::unique_ptr<TTesseloHtmlNode> TTesseloHtmlNode::RemoveChild(TTesseloHtmlNode* Child) {
  // Children are usually removed from the end (misnested markup closes recent elements).
  for (size_t i = Children.size(); i-- > 0;) {
    if (Children[i].get() == Child) {
      std::unique_ptr<TTesseloHtmlNode> result = std::move(Children[i]);
      Children.erase(Children.begin() + std::ptrdiff_t(i));
      result->Parent = nullptr;
      return result;
    }
  }
  return nullptr;
}

TTesseloHtmlNode* TTesseloHtmlNode::InsertChildBefore(std::unique_ptr<TTesseloHtmlNode> Child,
                                                      TTesseloHtmlNode* RefChild) {
  Child->Parent = this;
  for (size_t i = Children.size(); i-- > 0;) {
    if (Children[i].get() == RefChild) {
      return Children.insert(Children.begin() + std::ptrdiff_t(i), std::move(Child))->get();
    }
  }
  Children.push_back(std::move(Child));
  return Children.back().get();
}

std::unique_ptr<TTesseloHtmlNode> TTesseloHtmlNode::Detach() {
  return Parent != nullptr ? Parent->RemoveChild(this) : nullptr;
}

const std::string& TTesseloHtmlNode::GetAttribute(std::string_view AttrName) const {
  static const std::string empty;
  for (const auto& a : Attributes)
    if (a.Name == AttrName) return a.Value;
  return empty;
}

bool TTesseloHtmlNode::HasAttribute(std::string_view AttrName) const {
  return std::any_of(Attributes.begin(), Attributes.end(), [&](const auto& a) { return a.Name == AttrName; });
}

std::unique_ptr<TTesseloHtmlNode> TTesseloHtmlNode::CloneShallow() const {
  auto clone = std::make_unique<TTesseloHtmlNode>(NodeType);
  clone->Name = Name;
  clone->Data = Data;
  clone->Namespace = Namespace;
  clone->Attributes = Attributes;
  return clone;
}

TTesseloHtmlNode* FormattingMarker() {
  static TTesseloHtmlNode* const marker = [] {
    auto* m = new TTesseloHtmlNode(ntComment);  // lives as long as the process
    m->Name = "#marker";
    return m;
  }();
  return marker;
}

}  // namespace orv::tesselo
