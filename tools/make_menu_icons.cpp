// Converts the program icon into the PNG files that desktop menus show:
// resources/sorvelin_32.png and resources/sorvelin_16.png, from
// program_icon.xpm and program_icon_16.xpm, transparency included.
//
//   make_menu_icons [RESOURCES_FOLDER]

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString folder = args.size() > 1 ? args[1] : QStringLiteral(SORVELIN_RESOURCES_DIR);

  struct Conversion {
    const char* from;
    const char* to;
    int size;
  };
  const Conversion conversions[] = {
      {"program_icon.xpm", "sorvelin_32.png", 32},
      {"program_icon_16.xpm", "sorvelin_16.png", 16},
  };
  for (const Conversion& c : conversions) {
    const QString from = folder + QLatin1Char('/') + QLatin1String(c.from);
    const QString to = folder + QLatin1Char('/') + QLatin1String(c.to);
    const QImage icon(from);
    if (icon.size() != QSize(c.size, c.size)) {
      std::fprintf(stderr, "make_menu_icons: %s is missing or not %dx%d\n", qPrintable(from), c.size, c.size);
      return 1;
    }
    // The XPM's palette, with None as a transparent entry, carries over as it is.
    if (!icon.convertToFormat(QImage::Format_Indexed8).save(to, "PNG")) {
      std::fprintf(stderr, "make_menu_icons: cannot write %s\n", qPrintable(to));
      return 1;
    }
    std::printf("%s\n", qPrintable(to));
  }
  return 0;
}
