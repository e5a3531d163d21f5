// Text fields copy, cut and paste through the desktop's clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "html/dom/Tesselo.Clipboard.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.ElTextInput.h"
#include "html/view/Tesselo.Clipboard.Qt.h"
#include "tests/html/RecordingContainer.h"
#include "tests/support/QtApplication.h"

namespace orv::tesselo {
namespace {

// Returns the first text field in registry order, or null when the document has none; the document
// keeps ownership.
TTesseloElTextBase* FindField(TTesseloDocument& Doc) {
  for (const auto& el : Doc.Registry())
    if (auto* field = dynamic_cast<TTesseloElTextBase*>(el.get())) return field;
  return nullptr;
}

TEST(ClipboardGuiTest, CopyCutAndPasteGoThroughTheDesktopClipboard) {
  orv::test::EnsureQApplication();
  TesseloInstallQtClipboard();
  test::TRecordingContainer container;
  auto doc = TTesseloDocument::CreateFromString("<input value='héllo wörld'>", &container, {}, {});
  TTesseloElTextBase* field = FindField(*doc);
  ASSERT_NE(field, nullptr);
  QClipboard* clipboard = QGuiApplication::clipboard();

  field->CaretPos = 0;
  // Passing true extends the selection from the caret at 0, and the word step takes in the
  // trailing space.
  field->MoveCaretWord(1, true);  // "héllo "
  EXPECT_TRUE(field->OnKeyDown('C', kTesseloCtrl));
  EXPECT_EQ(clipboard->text(), QString::fromUtf8("héllo "));
  // Copying left the selection in place, so the cut removes the same six characters.
  EXPECT_TRUE(field->OnKeyDown('X', kTesseloCtrl));
  EXPECT_EQ(field->Value, "wörld");

  // Set from outside the field, so the paste must read the desktop's clipboard; the CR LF pair
  // arrives as one space.
  clipboard->setText(QString::fromUtf8("ünï\r\ncode"));
  field->MoveCaretEnd(false);
  EXPECT_TRUE(field->OnKeyDown('V', kTesseloCtrl));
  EXPECT_EQ(field->Value, "wörldünï code");
  // The installed functions outlive this document, so empty ones replace them.
  TesseloSetClipboardFunctions({}, {});
}

}  // namespace
}  // namespace orv::tesselo
