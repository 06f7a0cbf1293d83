#pragma once

#include "ui/menubar/DBusTypes.h"

#include <QImage>

namespace pallwick {

class Appearance;

// The tray item's two looks, drawn from the symbol font so that no icon
// theme is needed: idle, the box in the panel's text colour, as a symbolic
// icon would be; waiting, the same box in the caution colour meant for
// menu bars.
namespace TrayIcon {

enum class Look { idle, waiting };

// The sizes offered to the host, which picks the nearest to its slot.
inline constexpr int sizes[] = { 16, 22, 24, 32, 44, 48 };

// A square image of `size` device pixels; `darkPanel` for a panel with
// light text.
QImage draw(Look look, bool darkPanel, int size);

// Every size of the look, in the protocol's byte order.
IconPixmapList pixmaps(Look look, bool darkPanel);
IconPixmap pixmap(const QImage& image);

// Whether the desktop's panel is dark. GNOME Shell's top bar is dark in
// either colour scheme; the other desktops (Plasma, Xfce, Cinnamon, MATE)
// draw their panels in the desktop's scheme, which `appearance` follows
// (the settings portal, then the palette: a light one where nothing tells).
bool darkPanel(const Appearance& appearance);

} // namespace TrayIcon

} // namespace pallwick
