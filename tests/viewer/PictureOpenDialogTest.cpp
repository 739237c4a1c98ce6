/*
 * Tests the picture open dialog: its name filters come from the registered formats,
 * RenderPicturePreview draws a square preview or returns a null image with a reason, and the live
 * dialog's preview label tracks whichever file name it would open. Each test calls
 * RegisterAllFormats first because both filters and previews depend on that registry. The second
 * test drives the dialog's own child widgets, found by object name, and polls until the preview
 * matches.
 */
#include "viewer/PictureOpenDialog.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "formats/AllFormats.h"
#include "viewer/ViewerTestSupport.h"

namespace draftwell {
namespace {

namespace fs = std::filesystem;
using test::InkedPixels;
using test::OutputDir;
using test::Q;
using test::SampleDrawing;

TEST(PictureOpenDialogTest, FilterComesFromTheRegistryAndPreviewsAreSmall) {
  RegisterAllFormats();
  const QStringList filters = OpenDialogNameFilters(PictureFormats());
  // The combined filter must be first, while the DXF entry may appear anywhere in the list.
  ASSERT_GE(filters.size(), 3);
  EXPECT_TRUE(filters[0].startsWith("All supported files (*.dxf ")) << filters[0].toStdString();
  EXPECT_TRUE(filters.contains("AutoCAD DXF (*.dxf)")) << filters.join(";;").toStdString();

  QString reason;
  const QImage preview = RenderPicturePreview(Q(SampleDrawing()), 140, &reason);
  ASSERT_FALSE(preview.isNull()) << reason.toStdString();
  EXPECT_EQ(preview.size(), QSize(140, 140));
  EXPECT_GT(InkedPixels(preview), 100) << "the drawing is drawn";

  // A missing file and an existing file with an unregistered extension both give a null image;
  // only the second reason is checked.
  EXPECT_TRUE(RenderPicturePreview(Q(OutputDir() / "none.xyz"), 140, &reason).isNull());
  const fs::path unknown = OutputDir() / "unknown.xyz";
  // One byte is written so the file exists and the failure comes from the extension alone.
  std::ofstream(unknown) << "x";
  EXPECT_TRUE(RenderPicturePreview(Q(unknown), 140, &reason).isNull());
  EXPECT_TRUE(reason.contains("Unknown picture file extension (.xyz)")) << reason.toStdString();
}

// The preview follows the name the dialog would open, however it got there: chosen in the
// list, typed, or clicked again after a name was typed.
TEST(PictureOpenDialogTest, PreviewFollowsTheTypedOrClickedName) {
  RegisterAllFormats();
  const fs::path dir = OutputDir() / "open-dialog";
  fs::create_directories(dir);
  const fs::path drawing = dir / "drawing.dxf";
  fs::copy_file(SampleDrawing(), drawing, fs::copy_options::overwrite_existing);
  const fs::path bitmap = dir / "picture.bmp";
  QImage cyan(64, 48, QImage::Format_RGB32);
  cyan.fill(Qt::darkCyan);
  ASSERT_TRUE(cyan.save(Q(bitmap), "BMP"));

  PictureOpenDialog dialog(nullptr, Q(drawing));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto& preview = *dialog.findChild<QLabel*>("Preview");
  auto& name = *dialog.findChild<QLineEdit*>("fileNameEdit");
  auto& list = *dialog.findChild<QListView*>("listView");
  // Compares against a fresh render at kPreviewSide, converted to RGB32 so format differences
  // alone cannot fail the match; qWaitFor keeps polling until it holds or times out.
  const auto shows = [&](const fs::path& file) {
    const QImage expected = RenderPicturePreview(Q(file), PictureOpenDialog::kPreviewSide);
    return QTest::qWaitFor([&] {
      return preview.pixmap().toImage().convertToFormat(QImage::Format_RGB32) == expected;
    });
  };
  const auto cleared = [&] { return QTest::qWaitFor([&] { return preview.pixmap().isNull(); }); };
  EXPECT_TRUE(shows(drawing)) << "the file the dialog starts on";

  name.clear();
  QTest::keyClicks(&name, "picture.bmp");
  EXPECT_TRUE(shows(bitmap)) << "a typed name";

  // Waits until both written files are listed, so the match below can find the drawing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.model()->rowCount(list.rootIndex()) == 2; }));
  const QModelIndex drawingItem = list.model()
                                      ->match(list.model()->index(0, 0, list.rootIndex()),
                                              Qt::DisplayRole, QStringLiteral("drawing.dxf"))
                                      .value(0);
  ASSERT_TRUE(drawingItem.isValid());
  list.setCurrentIndex(drawingItem);
  EXPECT_TRUE(shows(drawing));
  name.clear();
  QTest::keyClicks(&name, "picture.bmp");
  ASSERT_TRUE(shows(bitmap));
  // Clicking the item that is already current leaves the selection unchanged, so this checks the
  // preview reacts to the click itself.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(drawingItem).center());
  EXPECT_TRUE(shows(drawing)) << "the current item clicked again";

  name.clear();
  QTest::keyClicks(&name, "missing.dxf");
  EXPECT_TRUE(cleared()) << "a name without a file";
}

}  // namespace
}  // namespace draftwell
