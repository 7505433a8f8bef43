#pragma once

#include <QImage>

namespace kelvra::pictures {

// A desktop computer monitor: white frame, round foot, blue gradient screen with a faint pale
// emblem; side x side pixels on a transparent background.
QImage draw_monitor(int side);

}  // namespace kelvra::pictures
