/*
 * Loads pixmaps, icons and cursors by path, testing for null pictures where a fallback is needed.
 */
#include "pictures.h"

#include "xpm_hot_spot.h"

namespace sorvelin::windows {

QPixmap LoadPicture(const QString& path) { return QPixmap(path); }

QIcon LoadIcon(const QString& path) {
  QIcon icon;
  // For "a.xpm" the second file is "a_16.xpm"; the replacement works on a copy, and either file
  // may be missing.
  for (const QString& file : {path, QString(path).replace(QLatin1String(".xpm"), QLatin1String("_16.xpm"))}) {
    const QPixmap picture(file);
    if (!picture.isNull()) icon.addPixmap(picture);
  }
  return icon;
}

QCursor LoadCursor(const QString& path) {
  const QPixmap picture(path);
  if (picture.isNull()) return QCursor(Qt::ArrowCursor);
  // Without a hot spot in the picture, Qt takes its centre.
  const QPoint hot_spot = resources::XpmHotSpot(path).value_or(QPoint(-1, -1));
  return QCursor(picture, hot_spot.x(), hot_spot.y());
}

}  // namespace sorvelin::windows
