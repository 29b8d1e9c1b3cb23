// Takes the picture of the main window that the help window shows: the real
// Form1, laid out offscreen as it starts over a sample folder of pages, saved
// as an indexed PNG of at most 256 colours.
//
//   make_screenshot [OUTPUT.png]
//
// Without an argument it writes resources/screenshot.png of the source tree.
// It needs no display: unless told otherwise it runs on the offscreen platform.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "fonts.h"
#include "form1.h"

namespace {

constexpr int kColours = 256;
// The commonest colours (the faces of the controls, the text, the edges)
// keep their exact values; the rest, the shades of antialiased text and of
// the style's gradients, share what is left of the palette.
constexpr int kExactColours = 160;

// The sample: a folder of pages with a few subfolders, made fresh under the
// temporary folder with a fixed name, so that the picture comes out the same
// on every run on the same system.
const QString kSampleName = QStringLiteral("sorvelin-screenshot");
const QString kPagesFolder = QStringLiteral("ホームページ");
const char* const kSubfolders[] = {"画像", "日記", "旅行"};
const char* const kPages[] = {"index.html", "profile.htm", "links.html", "日記.htm", "旅行記.html", "写真集.htm"};
// Not a page: the file list leaves it out.
const char* const kOtherFiles[] = {"memo.txt"};

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Makes the sample folder and answers the folder of the pages; empty when
// that fails.
QString MakeSample(const QString& root) {
  const QString pages = root + QLatin1Char('/') + kPagesFolder;
  if (!QDir().mkpath(pages)) return {};
  for (const char* name : kSubfolders) {
    if (!QDir(pages).mkdir(QString::fromUtf8(name))) return {};
  }
  for (const char* name : kPages) {
    if (!WriteFile(pages + QLatin1Char('/') + QString::fromUtf8(name), "<HTML><BODY>sample</BODY></HTML>\r\n")) {
      return {};
    }
  }
  for (const char* name : kOtherFiles) {
    if (!WriteFile(pages + QLatin1Char('/') + QString::fromUtf8(name), "sample\r\n")) return {};
  }
  return pages;
}

int Distance(QRgb a, QRgb b) {
  const int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
  return r * r + g * g + bl * bl;
}

struct Counted {
  QRgb colour;
  int count;
};

// Median cut: splits the colours into boxes, always the box with the widest
// channel at the weighted median of that channel, until there are enough;
// each box gives its weighted mean.
QList<QRgb> MedianCut(std::vector<Counted> colours, int wanted) {
  using Box = std::vector<Counted>;
  const auto channel = [](QRgb c, int k) { return k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c); };
  const auto widest = [&](const Box& box, int& range) {
    int best = 0;
    range = -1;
    for (int k = 0; k < 3; ++k) {
      const auto [low, high] = std::minmax_element(box.begin(), box.end(), [&](const Counted& a, const Counted& b) {
        return channel(a.colour, k) < channel(b.colour, k);
      });
      const int r = channel(high->colour, k) - channel(low->colour, k);
      if (r > range) {
        range = r;
        best = k;
      }
    }
    return best;
  };

  std::vector<Box> boxes;
  if (!colours.empty()) boxes.push_back(std::move(colours));
  while (static_cast<int>(boxes.size()) < wanted) {
    int split = -1, split_range = 0, split_channel = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].size() < 2) continue;
      int range = 0;
      const int k = widest(boxes[i], range);
      if (range > split_range) {
        split = static_cast<int>(i);
        split_range = range;
        split_channel = k;
      }
    }
    if (split < 0) break;
    Box& box = boxes[split];
    std::sort(box.begin(), box.end(), [&](const Counted& a, const Counted& b) {
      return channel(a.colour, split_channel) < channel(b.colour, split_channel);
    });
    long long total = 0;
    for (const Counted& c : box) total += c.count;
    long long running = 0;
    std::size_t cut = 1;
    for (; cut < box.size() - 1; ++cut) {
      running += box[cut - 1].count;
      if (2 * running >= total) break;
    }
    Box upper(box.begin() + static_cast<std::ptrdiff_t>(cut), box.end());
    box.resize(cut);
    boxes.push_back(std::move(upper));
  }

  QList<QRgb> palette;
  for (const Box& box : boxes) {
    double r = 0, g = 0, b = 0, n = 0;
    for (const Counted& c : box) {
      r += qRed(c.colour) * double(c.count);
      g += qGreen(c.colour) * double(c.count);
      b += qBlue(c.colour) * double(c.count);
      n += c.count;
    }
    palette.append(qRgb(qRound(r / n), qRound(g / n), qRound(b / n)));
  }
  return palette;
}

// The picture in at most 256 colours, each pixel the nearest palette colour,
// without dithering, so that flat faces and lines stay clean.
QImage ToPalette(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  QHash<QRgb, int> counts;
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) ++counts[rgb.pixel(x, y) | 0xff000000u];
  }
  std::vector<Counted> colours;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) colours.push_back({it.key(), it.value()});
  std::sort(colours.begin(), colours.end(), [](const Counted& a, const Counted& b) {
    return a.count != b.count ? a.count > b.count : a.colour < b.colour;
  });

  QList<QRgb> palette;
  if (static_cast<int>(colours.size()) <= kColours) {
    for (const Counted& c : colours) palette.append(c.colour);
  } else {
    for (int i = 0; i < kExactColours; ++i) palette.append(colours[i].colour);
    std::vector<Counted> rest(colours.begin() + kExactColours, colours.end());
    palette.append(MedianCut(std::move(rest), kColours - kExactColours));
  }

  QHash<QRgb, int> nearest;
  for (const Counted& c : colours) {
    int best = 0;
    for (int i = 1; i < palette.size(); ++i) {
      if (Distance(c.colour, palette[i]) < Distance(c.colour, palette[best])) best = i;
    }
    nearest.insert(c.colour, best);
  }
  QImage indexed(rgb.size(), QImage::Format_Indexed8);
  indexed.setColorTable(palette);
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) indexed.setPixel(x, y, uint(nearest.value(rgb.pixel(x, y) | 0xff000000u)));
  }
  return indexed;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString output = args.size() > 1 ? args[1] : QStringLiteral(SORVELIN_RESOURCES_DIR "/screenshot.png");

  if (sorvelin::windows::JapaneseGothicFamily().isEmpty()) {
    std::fprintf(stderr, "make_screenshot: no Japanese Gothic font is installed (Debian: fonts-ipafont-gothic)\n");
    return 1;
  }
  sorvelin::windows::UseJapaneseFont();

  const QString sample = QDir::tempPath() + QLatin1Char('/') + kSampleName;
  if (QFileInfo::exists(sample)) {
    std::fprintf(stderr, "make_screenshot: %s is in the way; remove it and run again\n", qPrintable(sample));
    return 1;
  }
  const QString pages = MakeSample(sample);
  int status = 1;
  if (pages.isEmpty()) {
    std::fprintf(stderr, "make_screenshot: cannot make the sample folder %s\n", qPrintable(sample));
  } else {
    // The window starts in the program's current folder, as it does for a person.
    const QString before = QDir::currentPath();
    QDir::setCurrent(pages);
    QImage picture;
    {
      sorvelin::windows::Form1 form1;
      form1.show();
      if (QTest::qWaitForWindowExposed(&form1)) {
        QTest::qWait(100);
        picture = form1.grab().toImage();
      }
    }
    QDir::setCurrent(before);
    if (picture.size() != QSize(465, 444)) {
      std::fprintf(stderr, "make_screenshot: the window came out %dx%d\n", picture.width(), picture.height());
    } else if (const QImage indexed = ToPalette(picture); !indexed.save(output, "PNG")) {
      std::fprintf(stderr, "make_screenshot: cannot write %s\n", qPrintable(output));
    } else {
      std::printf("%s: %dx%d, %lld colours\n", qPrintable(output), indexed.width(), indexed.height(),
                  static_cast<long long>(indexed.colorCount()));
      status = 0;
    }
  }
  QDir(sample).removeRecursively();
  return status;
}
