/*
 * Pins down the text key that tells font descriptions apart and the choice of one family from a
 * CSS list. The first test changes copies of one initialised description and compares their Hash
 * strings: fields that select another font must change the key, decoration fields must not. The
 * second passes a callback that answers from a fixed set and records each question, so the order
 * and number of lookups are tested along with the result.
 */
#include "html/css/Tesselo.FontDescription.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orv::tesselo {
namespace {

TEST(FontDescriptionTest, HashTellsApartWhatMustDiffer) {
  TTesseloFontDescription base;
  base.Init();
  base.Family = "Arial,serif";
  base.Size = 16;
  EXPECT_EQ(base.Hash(), "Arial,serif:sz=16:st=0:va=0:w=400:ephs=:ephc=000000FF:ephp=0");

  const std::vector<void (*)(TTesseloFontDescription&)> differ = {
      [](TTesseloFontDescription& d) { d.Family = "Arial, serif"; },
      [](TTesseloFontDescription& d) { d.Size = 13.5; },
      [](TTesseloFontDescription& d) { d.Style = 1; },
      [](TTesseloFontDescription& d) { d.Variant = 1; },
      [](TTesseloFontDescription& d) { d.Weight = 700; },
      [](TTesseloFontDescription& d) { d.EmphasisStyle = "filled"; },
      [](TTesseloFontDescription& d) { d.EmphasisColor = TTesseloWebColor::Create(0, 0, 0, 0); },
      [](TTesseloFontDescription& d) { d.EmphasisPosition = 0x80000000u; },
  };
  // Seeding the set with the base key makes insert fail both when a change leaves the key as it
  // was and when two different changes give the same key.
  std::set<std::string> keys{base.Hash()};
  for (size_t i = 0; i < differ.size(); ++i) {
    TTesseloFontDescription d = base;
    differ[i](d);
    EXPECT_TRUE(keys.insert(d.Hash()).second) << i << ": " << d.Hash();
  }
  TTesseloFontDescription half = base;
  half.Size = 13.5;
  EXPECT_NE(half.Hash().find(":sz=13.5:"), std::string::npos);
  // Alpha 0 against 255 differs: 6 against 8 hexadecimal digits.
  TTesseloFontDescription clear = base;
  clear.EmphasisColor = TTesseloWebColor::Create(0, 0, 0, 0);
  EXPECT_NE(clear.Hash().find(":ephc=000000:"), std::string::npos);

  // Decorations share the cache entry.
  TTesseloFontDescription decorated = base;
  decorated.DecorationLine = 1;
  decorated.DecorationStyle = 4;
  decorated.DecorationColor = TTesseloWebColor::Create(255, 0, 0, 255);
  decorated.DecorationThickness = TTesseloCssLength::Create(2, TTesseloCssUnits::cssUnitsPx);
  EXPECT_EQ(decorated.Hash(), base.Hash());

  // Init keeps the thickness.
  decorated.Init();
  // The 2 px set above survives Init, while the red colour gives way to the current-colour mark.
  // Code that reuses a description must therefore set the thickness itself.
  EXPECT_EQ(decorated.DecorationThickness.Val(), 2);
  EXPECT_EQ(decorated.Weight, 400);
  EXPECT_TRUE(decorated.DecorationColor.IsCurrentColor);
}

TEST(FontDescriptionTest, FamilyResolution) {
  const std::set<std::string> installed = {"DejaVu Sans", "Helvetica Neue", "sans-serif", "serif", "monospace",
                                           "system-ui"};
  std::vector<std::string> asked;
  const TTesseloFontCheckFunc check = [&](const std::string& family) {
    asked.push_back(family);
    return installed.count(family) > 0;
  };
  // Generic names are asked in lower case (SERIF as serif), other names keep their case, and the
  // search stops at the first hit. With "cursive, fantasy" both are refused and sans-serif is
  // returned without being asked, so the fallback comes back even if the callback would refuse it.
  const struct {
    const char* List;
    const char* Result;
    const char* Asked;  // the families asked, joined by "|"
  } cases[] = {
      {"Arial, sans-serif", "sans-serif", "Arial|sans-serif"},
      {"DejaVu Sans, sans-serif", "DejaVu Sans", "DejaVu Sans"},
      {"\"Helvetica Neue\", serif", "Helvetica Neue", "Helvetica Neue"},
      {"'Nope Neue' ,SERIF", "serif", "Nope Neue|serif"},
      {"SYSTEM-UI", "system-ui", "system-ui"},
      {"Courier, Monospace", "monospace", "Courier|monospace"},
      {"cursive, fantasy", "sans-serif", "cursive|fantasy"},
      {"", "sans-serif", ""},
      {" , \t,", "sans-serif", ""},
      {"\"", "sans-serif", "\""},
      {"Nope", "sans-serif", "Nope"},
      {"'a,b', serif", "serif", "b'|serif"},  // no quote awareness
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.List);
    asked.clear();
    EXPECT_EQ(TesseloResolveFontFamily(c.List, check), c.Result);
    std::string joined;
    for (const std::string& a : asked) joined += (joined.empty() ? "" : "|") + a;
    EXPECT_EQ(joined, c.Asked);
  }
}

}  // namespace
}  // namespace orv::tesselo
