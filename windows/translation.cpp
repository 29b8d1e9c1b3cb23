#include "translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace sorvelin::windows {

bool UseJapaneseQtTexts() {
  // Every text of the program is Japanese whatever the user's language, so
  // Qt's are too.
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace sorvelin::windows
