/*
 * Builds a temporary directory with the four pictures, makes it the working directory, and goes
 * back to the old one at the end; success is kept in valid_ for the caller to ask.
 */
#include "tests/window/working_folder.hpp"

#include <QFile>

#include "tests/window/picture_fixtures.hpp"

namespace kelvra::window::testing {

WorkingFolder::WorkingFolder() : previous_(QDir::currentPath()) {
  // The names are relative, so the directory changes before any file is written.
  valid_ =
      folder_.isValid() && QDir::setCurrent(folder_.path()) &&
      write_file(QStringLiteral("eon.ico"), ico_file({solid_picture({32, 32}, kEonColour)})) &&
      write_file(QStringLiteral("eoff.ico"), ico_file({solid_picture({32, 32}, kEoffColour)})) &&
      write_file(QStringLiteral("on.bmp"), bmp_file(solid_picture({16, 16}, kOnColour))) &&
      write_file(QStringLiteral("off.bmp"), bmp_file(solid_picture({16, 16}, kOffColour)));
}

WorkingFolder::WorkingFolder(const QDir& pictures) : previous_(QDir::currentPath()) {
  valid_ = folder_.isValid() && QDir::setCurrent(folder_.path());
  for (const char* name : {"eon.ico", "eoff.ico", "on.bmp", "off.bmp"}) {
    valid_ = valid_ && QFile::copy(pictures.filePath(QLatin1String(name)), QLatin1String(name));
  }
}

WorkingFolder::~WorkingFolder() {
  // Runs before folder_ is destroyed, so the process has left the directory when it is deleted.
  QDir::setCurrent(previous_);
}

}  // namespace kelvra::window::testing
