// Builds documents from HTML text for the DOM and style tests and finds their elements.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.HtmlTag.h"
#include "tests/html/RecordingContainer.h"

namespace orv::tesselo::test {

struct TBuiltDocument {
  std::unique_ptr<TRecordingContainer> Container = std::make_unique<TRecordingContainer>();
  std::unique_ptr<TTesseloDocument> Doc;

  // The element whose id attribute is Id; fails the test when there is none.
  TTesseloHtmlTag& ById(const std::string& Id) const {
    for (const auto& el : Doc->Registry()) {
      auto* tag = dynamic_cast<TTesseloHtmlTag*>(el.get());
      if (tag && tag->GetAttr("id", "\x01") == Id) return *tag;
    }
    ADD_FAILURE() << "no element with id " << Id;
    throw std::runtime_error("no element with id " + Id);
  }
  const TTesseloCssProperties& Css(const std::string& Id) const { return ById(Id).Css(); }
};

inline TBuiltDocument Build(std::string_view Html, std::string_view UserCss = {}, bool WithContainer = true,
                            std::unique_ptr<TRecordingContainer> Container = nullptr) {
  TBuiltDocument built;
  if (Container) built.Container = std::move(Container);
  built.Doc = TTesseloDocument::CreateFromString(Html, WithContainer ? built.Container.get() : nullptr, {}, UserCss);
  return built;
}

// The text of an element's children as they were generated (words and spaces).
inline std::string ChildText(const TTesseloElement& El) {
  std::string text;
  for (const TTesseloElement* child : El.Children()) child->GetText(text);
  return text;
}

}  // namespace orv::tesselo::test
