#pragma once

#include <QString>

// Shows a file or folder in the desktop's file manager: the freedesktop file-manager interface
// (org.freedesktop.FileManager1 ShowItems on the session bus) selects it; without that service the
// folder holding it is opened. The path goes as a file URL, never through a shell.
namespace FileManagerReveal {

// True when one of the two ways was taken.
bool reveal(const QString& path);

}  // namespace FileManagerReveal
