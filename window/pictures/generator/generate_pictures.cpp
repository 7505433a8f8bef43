// Writes the program's pictures into a folder: "builtin" for those compiled in, "samples" for
// the indicator pictures supplied beside the program, "icons" for the desktop's icon theme.

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <exception>

#include "window/pictures/generator/picture_files.hpp"

namespace {

// Status 2 sets a wrong command line apart from status 1, a failure while encoding or writing.
int usage() {
  std::fputs("usage: kelvra_picture_generator builtin|samples|icons <folder>\n", stderr);
  return 2;
}

// Writes the files in order and stops at the first failure; those already written stay in the
// folder.
bool write_all(const QList<kelvra::pictures::PictureFile>& files, const QString& folder) {
  for (const auto& [name, bytes] : files) {
    const QString path = QDir(folder).filePath(name);
    // A name may itself contain folders, as "16x16/apps/kelvra-panel.png" does, so the parent is
    // made for each file. mkpath also succeeds when the folder exists.
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent)) {
      std::fprintf(stderr, "cannot create %s\n", qPrintable(parent));
      return false;
    }
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed or short write leaves an earlier
    // file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
      std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file.fileName()),
                   qPrintable(file.errorString()));
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const QString set = QString::fromLocal8Bit(argv[1]);
  const QString folder = QString::fromLocal8Bit(argv[2]);
  // The encoders report failure by throwing. A set is encoded whole before write_all starts, so
  // such a failure writes no file.
  try {
    if (set == "builtin")
      return write_all(kelvra::pictures::builtin_picture_files(), folder) ? 0 : 1;
    if (set == "samples")
      return write_all(kelvra::pictures::sample_picture_files(), folder) ? 0 : 1;
    if (set == "icons") return write_all(kelvra::pictures::desktop_icon_files(), folder) ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return usage();
}
