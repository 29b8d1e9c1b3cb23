// The pictures compiled into the program: that they load from their resource
// paths with the sizes and colour depths the windows are laid out for, and
// that the hand cursor points with its fingertip.

#include "xpm_hot_spot.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

QString resourcePath(const std::string &file) { return QStringLiteral(":/resources/") + QString::fromStdString(file); }

// The quoted strings of an XPM file up to and including its colour table:
// the header, then one definition per colour.
QList<QByteArray> xpmColourDefinitions(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray text = file.readAll();
  QList<QByteArray> strings;
  qsizetype from = 0;
  int wanted = 1;
  while (strings.size() < wanted) {
    const qsizetype open = text.indexOf('"', from);
    const qsizetype close = open < 0 ? -1 : text.indexOf('"', open + 1);
    if (close < 0) return {};
    strings.append(text.mid(open + 1, close - open - 1));
    if (strings.size() == 1) wanted = 1 + strings[0].simplified().split(' ').value(2).toInt();
    from = close + 1;
  }
  return strings.mid(1);
}

struct Icon {
  const char *file;
  int size;
};

class IconTest : public testing::TestWithParam<Icon> {};

TEST_P(IconTest, HasItsSizeAndAtMostSixteenColoursBesidesTransparency) {
  const Icon icon = GetParam();
  const QImage image(resourcePath(icon.file));
  ASSERT_FALSE(image.isNull()) << icon.file << " does not load";
  EXPECT_EQ(image.width(), icon.size);
  EXPECT_EQ(image.height(), icon.size);

  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QSet<QRgb> opaque;
  int transparent = 0;
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb pixel = argb.pixel(x, y);
      ASSERT_TRUE(qAlpha(pixel) == 0 || qAlpha(pixel) == 255)
          << icon.file << ": a pixel neither transparent nor opaque at " << x << "," << y;
      if (qAlpha(pixel) == 255) opaque.insert(pixel);
      else ++transparent;
    }
  }
  EXPECT_LE(opaque.size(), 16) << icon.file;
  EXPECT_GE(opaque.size(), 2) << icon.file << " is not a picture";
  // Every icon stands on the window's background, none fills its square.
  EXPECT_GT(transparent, 0) << icon.file;

  // The file itself declares no more colours than an icon of 16 colours holds.
  const QList<QByteArray> colours = xpmColourDefinitions(resourcePath(icon.file));
  ASSERT_FALSE(colours.isEmpty()) << icon.file;
  int declared = 0;
  for (const QByteArray &definition : colours) {
    if (!definition.toLower().contains("none")) ++declared;
  }
  EXPECT_LE(declared, 16) << icon.file;
}

INSTANTIATE_TEST_SUITE_P(Pictures, IconTest,
                         testing::Values(Icon{"program_icon.xpm", 32}, Icon{"program_icon_16.xpm", 16},
                                         Icon{"smiley.xpm", 32}, Icon{"smiley_16.xpm", 16},
                                         Icon{"hand.xpm", 32}, Icon{"hand_16.xpm", 16},
                                         Icon{"notebook.xpm", 32}, Icon{"notebook_16.xpm", 16},
                                         Icon{"book.xpm", 32}, Icon{"book_16.xpm", 16}),
                         [](const testing::TestParamInfo<Icon> &info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

TEST(HandCursor, HotSpotIsOnTheFingertip) {
  for (const char *file : {"hand.xpm", "hand_16.xpm"}) {
    SCOPED_TRACE(file);
    const std::optional<QPoint> hotSpot = sorvelin::resources::XpmHotSpot(resourcePath(file));
    ASSERT_TRUE(hotSpot.has_value());
    const QImage image = QImage(resourcePath(file)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(image.rect().contains(*hotSpot));
    EXPECT_EQ(qAlpha(image.pixel(*hotSpot)), 255) << "the hot spot lies on a transparent pixel";

    // The raised finger is the highest part of the hand and the hot spot sits
    // on its tip: no opaque pixel above it, and the finger goes on downwards.
    int top = -1;
    for (int y = 0; y < image.height() && top < 0; ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) == 255) {
          top = y;
          break;
        }
      }
    }
    EXPECT_EQ(hotSpot->y(), top);
    EXPECT_LE(hotSpot->y(), 2);
    for (int y = hotSpot->y(); y < hotSpot->y() + image.height() / 4; ++y) {
      EXPECT_EQ(qAlpha(image.pixel(hotSpot->x(), y)), 255) << "no finger below the hot spot at row " << y;
    }
  }
}

TEST(HandCursor, HotSpotReaderNeedsBothFieldsAndAFile) {
  EXPECT_FALSE(sorvelin::resources::XpmHotSpot(resourcePath("smiley.xpm")).has_value());
  EXPECT_FALSE(sorvelin::resources::XpmHotSpot(resourcePath("no_such_picture.xpm")).has_value());
}

// Which of the instruction inks a pixel was drawn in. Faint antialiased edges
// count as background, since their hue says little; every ink has one channel
// at zero, so a pixel is inked once some channel is below half.
enum class Ink { None, Blue, Magenta, Black, Red };

Ink inkOf(QRgb pixel) {
  if (std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) >= 128) return Ink::None;
  const QColor c = QColor::fromRgb(pixel);
  if (c.hsvSaturation() < 64) return Ink::Black;
  const int hue = c.hsvHue();
  if (hue >= 200 && hue <= 260) return Ink::Blue;
  if (hue >= 280 && hue <= 320) return Ink::Magenta;
  if (hue <= 20 || hue >= 340) return Ink::Red;
  return Ink::None;
}

TEST(Instructions, IsAPaletteImageOfItsSize) {
  const QImage image(resourcePath("instructions.png"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(259, 477));
  EXPECT_EQ(image.format(), QImage::Format_Indexed8);
  EXPECT_LE(image.colorCount(), 256);

  QSet<QRgb> used;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) used.insert(image.pixel(x, y));
  }
  EXPECT_LE(used.size(), 256);
}

TEST(Instructions, BlueHeadingOnTopRedNoteAtTheBottomAllInsideTheEdges) {
  const QImage image = QImage(resourcePath("instructions.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.size(), QSize(259, 477));

  QSet<Ink> seen;
  int firstRow = -1;
  int lastRow = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Ink ink = inkOf(image.pixel(x, y));
      if (ink == Ink::None) continue;
      seen.insert(ink);
      if (firstRow < 0) firstRow = y;
      lastRow = y;
      // Text cut off by an edge would leave ink on the outermost pixels.
      EXPECT_TRUE(x > 0 && x < image.width() - 1 && y > 0 && y < image.height() - 1)
          << "ink at the edge, " << x << "," << y;
    }
  }
  ASSERT_GE(firstRow, 0) << "the picture is blank";
  EXPECT_EQ(seen, (QSet<Ink>{Ink::Blue, Ink::Magenta, Ink::Black, Ink::Red}));

  // The heading is the first band of text: blue, and centred.
  int left = image.width();
  int right = -1;
  for (int y = firstRow; y < image.height(); ++y) {
    bool inked = false;
    for (int x = 0; x < image.width(); ++x) {
      const Ink ink = inkOf(image.pixel(x, y));
      if (ink == Ink::None) continue;
      inked = true;
      EXPECT_EQ(ink, Ink::Blue) << "heading row " << y;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (!inked) break;
  }
  EXPECT_NEAR(left + right, image.width() - 1, 6) << "heading spans " << left << " to " << right;

  // The note closes the page.
  for (int x = 0; x < image.width(); ++x) {
    const Ink ink = inkOf(image.pixel(x, lastRow));
    if (ink != Ink::None) {
      EXPECT_EQ(ink, Ink::Red) << "last row, x " << x;
    }
  }
}

}  // namespace
