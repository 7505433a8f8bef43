#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace kelvra::window::testing {

// A scratch folder made the process's working directory for the life of the object, holding the
// four indicator pictures, as the program is run from beside them.
class WorkingFolder {
 public:
  // Pictures of the colours kEonColour, kEoffColour, kOnColour and kOffColour, so that a test can
  // tell which is shown.
  WorkingFolder();
  // Copies of the four pictures in `pictures`.
  explicit WorkingFolder(const QDir& pictures);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  bool valid() const { return valid_; }
  QString path(const QString& name) const { return folder_.filePath(name); }

 private:
  QTemporaryDir folder_;
  QString previous_;
  bool valid_ = false;
};

}  // namespace kelvra::window::testing
