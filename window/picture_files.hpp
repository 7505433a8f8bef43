#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelvra::window {

// A picture file that cannot be opened or read, or whose content is not a picture of its kind.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The files are named relative to the process's current working directory and read anew at every
// call, so that a file replaced while the program runs shows from its next use on.

// Reads a Windows icon file. Of an icon with several images, the one shown is the largest that fits
// an input's 33 x 33 image area (the smallest when none fits).
QImage load_icon_file(const QString& name);
// Reads a Windows bitmap file as one single image.
QImage load_bitmap_file(const QString& name);

// A button's picture: the colour of its bottom-left pixel is made transparent everywhere.
QImage transparent_where_bottom_left(const QImage& picture);

// What one fstat of an opened file says of it. Any write, rename over the name, truncation or
// change of mode gives another key, as long as the file's change time had already fallen behind
// the clock when the key was taken (see PictureFiles).
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_s = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileKey&) const = default;
};

// The indicator pictures as the loads above give them, decoded again only when a file changed.
// A load still opens the file (within a reply, the first load of it: see below), so a file removed
// or made unreadable fails at its very next use, and a file that fails is never kept: it fails
// again at every load.
//
// Within a reply's display, a file is looked at once: one reply shows each file as it stands when
// the reply is shown, and the 20 indicators that share a file do not each open it. The first load
// of a file in the reply opens it as above; later loads of it in the same reply take that result,
// a failure included. A failure is not kept beyond the reply: the next reply opens the file again.
class PictureFiles {
 public:
  QImage icon(const QString& name);
  QImage bitmap(const QString& name);

  // Starts a reply's display, forgetting what the last reply looked at. A reply lasts until the
  // next one starts (between replies no indicator is shown); before the first, every load opens.
  void begin_reply();

  // How many times a file's content was decoded, failures included.
  int decodes() const { return decodes_; }
  // How many times a file was opened, or tried, failures included.
  int opens() const { return opens_; }

 private:
  enum class Kind { Icon, Bitmap };
  struct Kept {
    FileKey key;
    QImage picture;
  };

  QImage load(const QString& name, Kind kind);
  QImage open_and_decode(const std::pair<Kind, QString>& entry);

  std::map<std::pair<Kind, QString>, Kept> kept_;
  bool in_reply_ = false;
  // What a load of the reply gave: the picture, or why there is none.
  struct Seen {
    std::pair<Kind, QString> entry;
    QImage picture;
    std::string failure;
  };

  // At most the four files of a reply: a short list, searched faster than a map.
  std::vector<Seen> this_reply_;
  int decodes_ = 0;
  int opens_ = 0;
};

}  // namespace kelvra::window
