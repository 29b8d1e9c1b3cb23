#pragma once

#include <QPoint>
#include <QString>

#include <optional>

namespace sorvelin::resources {

// The hot spot written in an XPM picture's header ("width height colours
// chars-per-pixel x y"), for making a mouse cursor from it; Qt reads the
// pixels but drops these two fields. Empty when the file cannot be read or
// its header has no hot spot.
std::optional<QPoint> XpmHotSpot(const QString &path);

}  // namespace sorvelin::resources
