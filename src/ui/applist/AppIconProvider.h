#pragma once

#include <QQuickImageProvider>

namespace pallwick {

class IconCache;

// The app icons the list model names (image://appicons/…): "catalog/<link>"
// from the icon cache, "installed/<bundle path>" from the bundle's own icon
// file; both percent-encoded. Asked on the main thread only (the views load
// these images synchronously), where the icon cache lives. Pictures come at
// the asked size, never past iconDecoding::displaySide; a bundle's icon file
// passes the same checks as a catalog's icons, in ICNS or PNG only.
class AppIconProvider final : public QQuickImageProvider {
public:
    // The icon cache must outlive the engine that owns this provider.
    explicit AppIconProvider(IconCache& icons);

    static QString name() { return QStringLiteral("appicons"); }

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    IconCache& m_icons;
};

} // namespace pallwick
