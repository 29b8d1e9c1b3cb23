// The program's pictures, loaded from the resources by path. A picture that
// is missing loads as a null pixmap, icon or the default pointer, so that a
// build without the pictures still runs.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace sorvelin::windows {

inline constexpr char kProgramIcon[] = ":/resources/program_icon.xpm";
inline constexpr char kSmiley[] = ":/resources/smiley.xpm";
inline constexpr char kHandCursor[] = ":/resources/hand.xpm";
inline constexpr char kNotebook[] = ":/resources/notebook.xpm";

QPixmap LoadPicture(const QString& path);

// The picture at path together with its 16 x 16 variant ("name_16.xpm").
QIcon LoadIcon(const QString& path);

// A pointer made from an XPM picture, with the hot spot that the picture's
// header gives; the arrow when the picture is missing.
QCursor LoadCursor(const QString& path);

}  // namespace sorvelin::windows
