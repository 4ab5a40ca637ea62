// Reducing a picture to an indexed one of at most N colours, one of which may
// be fully transparent: an exact palette when the picture has few enough
// colours, a median-cut palette otherwise.
#pragma once

#include <QImage>
#include <optional>

namespace nconvert {

// Returns an Indexed8 picture with at most `maxColors` (2 to 256) palette
// entries. Pixels of `transparent` get a palette entry with alpha 0 and
// never share it with other colours.
QImage quantize(const QImage& source, int maxColors, std::optional<QRgb> transparent);

}  // namespace nconvert
