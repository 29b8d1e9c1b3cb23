/*
 * Finds an installed family that can write Japanese and makes it the application's font; with no
 * such family, the font stays as it was.
 */
#include "fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace sorvelin::windows {

QString JapaneseGothicFamily() {
  const QStringList all = QFontDatabase::families();
  for (const QString& preferred : {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")}) {
    if (all.contains(preferred)) return preferred;
  }
  // Otherwise any Gothic that writes Japanese, a proportional one first.
  const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
  // The words form the outer loop, so their order counts before that of the families: "X PGothic"
  // wins over "A Gothic" even when it is listed later.
  for (const QString& word : {QStringLiteral("PGothic"), QStringLiteral("Pゴシック"),
                             QStringLiteral("Gothic"), QStringLiteral("ゴシック"),
                             QStringLiteral("Sans")}) {
    for (const QString& family : japanese) {
      if (family.contains(word, Qt::CaseInsensitive)) return family;
    }
  }
  return japanese.value(0);
}

void UseJapaneseFont() {
  const QString family = JapaneseGothicFamily();
  if (family.isEmpty()) return;
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), family);
  QApplication::setFont(QFont(family, 9));
}

}  // namespace sorvelin::windows
