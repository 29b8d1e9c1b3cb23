// Draws the operating instructions shown in the help window and saves them as
// an indexed PNG of at most 256 colours.
//
//   make_instructions [OUTPUT.png]
//
// Without an argument it writes resources/instructions.png of the source tree.
// It needs no display: unless told otherwise it runs on the offscreen platform.

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 259;
constexpr int kHeight = 477;
constexpr int kMargin = 7;
constexpr int kShadesPerInk = 63;  // 4 inks x 63 shades + white = 253 colours

const QColor kWhite(255, 255, 255);
const QColor kBlue(0, 0, 255);
const QColor kMagenta(255, 0, 255);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kInks[] = {kBlue, kMagenta, kBlack, kRed};

const QString kFontFamily = QStringLiteral("IPAPGothic");

enum class Role { Heading, Step, Body, Note };

struct Block {
  Role role;
  QString text;
};

const QChar kFullWidthSpace(0x3000);

std::vector<Block> instructionText() {
  const auto body = [](const char* text) {
    return Block{Role::Body, kFullWidthSpace + QString::fromUtf8(text)};
  };
  return {
      {Role::Heading, QStringLiteral("操作手順")},
      {Role::Step, QStringLiteral("１．HTM/HTMLファイル選択")},
      body("ウィンドーの中からHTM/HTMLファイルを１つ選択してください。"),
      body("選択されたファイルは青く反転表示されます。"),
      {Role::Step, QStringLiteral("２．作成ファイル名入力")},
      body("作成するテキストファイルをフルパスもしくは、参照ボタンを使って入力する。"),
      {Role::Step, QStringLiteral("３．設定の入力")},
      body("設定項目の当てはまるものにチェックをしてください。分からない場合には、そのままお使いください。"),
      {Role::Step, QStringLiteral("４．実行")},
      body("１から３までの入力を終えて、実行ボタンをクリックしてください。テキストファイルを作成します。"),
      {Role::Step, QStringLiteral("５．作業終了")},
      body("終了(閉じる)ボタンをクリックするとプログラムが終了します。"),
      {Role::Note,
       QStringLiteral(
           "注　間違いを含むHTMLファイルを、このプログラムにかけると処理の途中でループから"
           "抜けられなくなってしまう場合があります。その場合には、中止ボタンをクリックしてください。")},
  };
}

struct Style {
  int pixelSize;
  QColor colour;
  Qt::Alignment alignment;
};

// Sizes grow with the body size, so one number scales the whole page.
Style styleOf(Role role, int bodySize) {
  switch (role) {
    case Role::Heading: return {bodySize + 8, kBlue, Qt::AlignHCenter};
    case Role::Step: return {bodySize + 2, kMagenta, Qt::AlignLeft};
    case Role::Body: return {bodySize, kBlack, Qt::AlignLeft};
    case Role::Note: return {bodySize, kRed, Qt::AlignLeft};
  }
  return {bodySize, kBlack, Qt::AlignLeft};
}

QFont fontOf(int pixelSize) {
  QFont font(kFontFamily);
  font.setPixelSize(pixelSize);
  font.setBold(true);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// Space above a block: a step starts a new section, the note stands apart.
double gapBefore(Role previous, Role role, double sectionGap) {
  if (role == Role::Step) return sectionGap;
  if (role == Role::Note) return sectionGap * 1.6;
  if (previous == Role::Heading) return sectionGap;
  if (previous == Role::Body) return 1.0;  // a second paragraph under the same step
  return 2.0;
}

struct Laid {
  std::unique_ptr<QTextLayout> layout;
  QColor colour;
  double top = 0;
};

// Lays every block out for one body size; returns the bottom of the last line.
double layOut(const std::vector<Block>& blocks, int bodySize, double sectionGap, std::vector<Laid>& out) {
  out.clear();
  const double lineWidth = kWidth - 2 * kMargin;
  double y = kMargin - 2;
  Role previous = Role::Heading;
  for (std::size_t n = 0; n < blocks.size(); ++n) {
    const Block& block = blocks[n];
    const Style style = styleOf(block.role, bodySize);
    if (n > 0) y += gapBefore(previous, block.role, sectionGap);
    previous = block.role;

    Laid laid;
    laid.layout = std::make_unique<QTextLayout>(block.text, fontOf(style.pixelSize));
    laid.colour = style.colour;
    QTextOption option(style.alignment);
    // Japanese breaks between any two characters that the line-break rules
    // allow; a long run of Latin letters may break anywhere as a last resort.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid.layout->setTextOption(option);
    laid.top = y;
    const double leading = std::round(style.pixelSize * 0.25);
    double lineY = 0;
    laid.layout->beginLayout();
    for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
      line.setLineWidth(lineWidth);
      line.setPosition(QPointF(0, lineY));
      lineY += line.height() + leading;
    }
    laid.layout->endLayout();
    y += lineY - leading;
    out.push_back(std::move(laid));
  }
  return y;
}

// Antialiased text on white holds many shades; each pixel is snapped to the
// nearest of a fixed set of shades between white and the ink it was drawn in,
// which keeps the picture within one 256-colour palette.
QImage toPalette(const QImage& rgb) {
  QList<QRgb> table{kWhite.rgb()};
  for (const QColor& ink : kInks) {
    for (int s = 1; s <= kShadesPerInk; ++s) {
      const double t = double(s) / kShadesPerInk;
      table.append(qRgb(qRound(255 + (ink.red() - 255) * t), qRound(255 + (ink.green() - 255) * t),
                        qRound(255 + (ink.blue() - 255) * t)));
    }
  }
  QImage indexed(rgb.size(), QImage::Format_Indexed8);
  indexed.setColorTable(table);
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = rgb.pixel(x, y);
      const double d[3] = {255.0 - qRed(c), 255.0 - qGreen(c), 255.0 - qBlue(c)};
      int best = 0;
      double bestError = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      for (int k = 0; k < 4; ++k) {
        const double e[3] = {255.0 - kInks[k].red(), 255.0 - kInks[k].green(), 255.0 - kInks[k].blue()};
        const double t = std::clamp(
            (d[0] * e[0] + d[1] * e[1] + d[2] * e[2]) / (e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), 0.0, 1.0);
        const int shade = int(std::lround(t * kShadesPerInk));
        if (shade == 0) continue;
        const QRgb p = table[1 + k * kShadesPerInk + shade - 1];
        const double r = qRed(c) - qRed(p), g = qGreen(c) - qGreen(p), b = qBlue(c) - qBlue(p);
        const double error = r * r + g * g + b * b;
        if (error < bestError) {
          bestError = error;
          best = 1 + k * kShadesPerInk + shade - 1;
        }
      }
      indexed.setPixel(x, y, uint(best));
    }
  }
  return indexed;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString output =
      args.size() > 1 ? args[1] : QStringLiteral(SORVELIN_RESOURCES_DIR "/instructions.png");

  if (QFontInfo(fontOf(12)).family() != kFontFamily) {
    std::fprintf(stderr, "make_instructions: the font %s is not installed (Debian: fonts-ipafont-gothic)\n",
                 qPrintable(kFontFamily));
    return 1;
  }

  // The largest body size whose text fits; the height left over widens the
  // gaps between the sections, so the page is filled evenly.
  const std::vector<Block> blocks = instructionText();
  std::vector<Laid> laid;
  const double bottomLimit = kHeight - kMargin;
  int bodySize = 14;
  for (; bodySize > 9; --bodySize) {
    if (layOut(blocks, bodySize, 6.0, laid) <= bottomLimit) break;
  }
  double sectionGap = 6.0;
  while (sectionGap < 16.0) {
    std::vector<Laid> wider;
    if (layOut(blocks, bodySize, sectionGap + 0.5, wider) > bottomLimit) break;
    sectionGap += 0.5;
  }
  const double bottom = layOut(blocks, bodySize, sectionGap, laid);
  if (bottom > bottomLimit) {
    std::fprintf(stderr, "make_instructions: the text does not fit into %dx%d\n", kWidth, kHeight);
    return 1;
  }

  QImage page(kWidth, kHeight, QImage::Format_RGB32);
  page.fill(kWhite);
  {
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const Laid& block : laid) {
      painter.setPen(block.colour);
      block.layout->draw(&painter, QPointF(kMargin, block.top));
    }
  }

  const QImage indexed = toPalette(page);
  if (!indexed.save(output, "PNG")) {
    std::fprintf(stderr, "make_instructions: cannot write %s\n", qPrintable(output));
    return 1;
  }
  std::printf("%s: body %d px, section gap %.1f px, text ends at %.0f of %d px\n", qPrintable(output),
              bodySize, sectionGap, bottom, kHeight);
  return 0;
}
