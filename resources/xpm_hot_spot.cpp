/*
 * Reads an XPM file's first 4096 bytes, splits the first quoted string into numbers and returns
 * the last two as a point, or nullopt at the first step that fails.
 */
#include "xpm_hot_spot.h"

#include <QFile>
#include <QList>

namespace sorvelin::resources {

std::optional<QPoint> XpmHotSpot(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // The header is the first quoted string; comments before it hold no quotes.
  const QByteArray text = file.read(4096);
  const qsizetype open = text.indexOf('"');
  const qsizetype close = open < 0 ? -1 : text.indexOf('"', open + 1);
  if (close < 0) return std::nullopt;
  const QList<QByteArray> fields = text.mid(open + 1, close - open - 1).simplified().split(' ');
  // "32 32 3 1 7 5" splits into six fields and gives (7, 5); "32 32 3 1" has four, so no hot spot.
  if (fields.size() != 6) return std::nullopt;
  bool okX = false;
  bool okY = false;
  const int x = fields[4].toInt(&okX);
  const int y = fields[5].toInt(&okY);
  if (!okX || !okY) return std::nullopt;
  return QPoint(x, y);
}

}  // namespace sorvelin::resources
