#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace pallwick {

// Icons come from catalogs and installed bundles, so their bytes are anyone's.
// A small file can declare a picture of hundreds of megabytes, so a picture is
// measured from its header before anything is decoded, and decoded straight
// to the size it is shown at.
namespace iconDecoding {

// The largest an icon is drawn: the views' biggest icon is 56 points, asked
// for at twice that, and twice again on a double-density screen.
inline constexpr int displaySide = 256;

// A Mac app's largest icon is 1024 pixels a side; a picture declaring more
// than twice that on either side is no icon and is never decoded. Its
// decoding then costs at most 16 MB for a moment.
inline constexpr int maximumSide = 2048;

// Where the bytes come from, which decides the formats read: catalogs serve
// PNG or JPEG; bundles carry ICNS or PNG. Any other format (WebP, TIFF, TGA,
// GIF, …) is refused, so its decoder never sees the bytes.
enum class Origin { catalog, bundle };

// The picture in `bytes` fitted within `box` (never enlarged), or a null
// image when the bytes are in no format of `origin`, declare a picture
// larger than `maximumSide`, or do not decode.
QImage decode(const QByteArray& bytes, Origin origin, QSize box = QSize(displaySide, displaySide));

} // namespace iconDecoding
} // namespace pallwick
