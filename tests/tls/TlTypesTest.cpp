/*
 * Checks how a TTlCollection creates items through its factory, reports changes to OnUpdate and
 * copies itself, what the base item does without a subclass, and the numeric values of several
 * enumerators. Item changes travel from Changed() to the collection, which holds them back between
 * BeginUpdate and EndUpdate.
 */
#include <gtest/gtest.h>

#include "tls/foundation/TlTypes.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

class TTestSuiteItem : public TTlCollectionItem {
public:
  std::string GetAsString() const override { return FText; }
  void SetAsString(std::string_view value) override {
    FText = std::string(value);
    // Without this call the collection would not learn of the new text, and the count of 2 below
    // would be 1.
    Changed();
  }
  void Assign(const TTlCollectionItem& source) override { FText = source.GetAsString(); }

private:
  std::string FText;
};

TEST(TlCollectionTest, UpdatesReachOnUpdateOnlyOutsideBeginEnd) {
  int owner = 0;
  TTlCollection c(&owner, [] { return std::make_unique<TTestSuiteItem>(); });
  int updates = 0;
  c.OnUpdate = [&](TTlCollection* sender) {
    EXPECT_EQ(sender, &c);
    ++updates;
  };
  c.Add().SetAsString("TLS_AES_128_GCM_SHA256");
  EXPECT_EQ(updates, 2);  // the addition and the item's change
  c.BeginUpdate();
  c.Add().SetAsString("TLS_AES_256_GCM_SHA384");
  c.Delete(0);
  EXPECT_EQ(updates, 2);
  c.EndUpdate();
  // The addition and the deletion inside the block arrive as one update, so the count goes from 2
  // to 3, not 4.
  EXPECT_EQ(updates, 3);
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(c.Items(0).GetAsString(), "TLS_AES_256_GCM_SHA384");
  EXPECT_EQ(c.Items(0).Collection(), &c);
  EXPECT_THROW((void)c.Items(1), EListError);
  EXPECT_EQ(c.Owner(), &owner);

  TTlCollection copy(nullptr, [] { return std::make_unique<TTestSuiteItem>(); });
  copy.Assign(c);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Items(0).GetAsString(), "TLS_AES_256_GCM_SHA384");
}

TEST(TlCollectionTest, BaseItemHasNoTextAndRefusesAssign) {
  TTlCollectionItem a, b;
  EXPECT_EQ(a.GetAsString(), "");
  a.SetAsString("ignored");
  EXPECT_EQ(a.GetAsString(), "");
  EXPECT_THROW(a.Assign(b), ETlError);
}

// Pins the numbers themselves, so that inserting or reordering enumerators is noticed.
TEST(TlTypesTest, SelectorValuesAreFixed) {
  EXPECT_EQ(static_cast<int>(TTlHashAlgorithm::haSHA384), 5);
  EXPECT_EQ(static_cast<int>(TTlHashAlgorithm::haMD2), 8);
  EXPECT_EQ(static_cast<int>(TTlSSLProtocol::spTls13), 4);
  EXPECT_EQ(static_cast<int>(TTlAsymmetricAlgorithm::aaEC), 2);
}

}  // namespace
}  // namespace orv
