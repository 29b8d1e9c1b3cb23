// The few things the windows need of the window system beyond Qt's portable
// calls. Each function does the portable thing everywhere and adds the window
// system's own step where Qt falls short of what the windows need.
#pragma once

#include <QWidget>

namespace sorvelin::windows {

// Called before the QApplication is made. On X11 the windows' pixels go to
// the X server through its socket rather than shared memory: with shared
// memory every immediate repaint of the progress text waits for the server
// to have read the one before, a round trip of a few hundred microseconds,
// where the socket costs tens. What is drawn is the same.
void PrepareWindowSystem();

// Makes window, not shown yet, a tool window with the given frame buttons: a
// narrow caption where the window manager draws one and no task-bar button,
// but, unlike Qt's parentless tool windows on X11, not kept above the
// program's other windows.
void MakeToolWindow(QWidget& window, Qt::WindowFlags buttons);

// Keeps an open modal box within the user's reach, whatever the window
// manager does with it: a click on a window that the box blocks, or the
// activation of one from the task list, shows the box again with the
// windows it belongs to, raised and active. Once for the program.
void KeepModalWithinReach();

// Shows window and brings it to the user: a minimised window is restored,
// and the window is raised and activated.
void ShowRestored(QWidget& window);

}  // namespace sorvelin::windows
