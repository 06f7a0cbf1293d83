#include "app/QmlPluginPreload.h"

#include <QLibraryInfo>
#include <QString>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace pallwick {

namespace {

// The plugins of the modules the window's views import, below Qt's QML
// import path; each brings its module's library along.
constexpr const char* plugins[] = {
    "/QtQuick/libqtquick2plugin.so",
    "/QtQuick/Layouts/libqquicklayoutsplugin.so",
    "/QtQml/WorkerScript/libworkerscriptplugin.so",
};

} // namespace

QmlPluginPreload::QmlPluginPreload()
{
    // Read here: Qt's own settings are not for sharing with a second thread.
    const std::string imports = QLibraryInfo::path(QLibraryInfo::QmlImportsPath).toStdString();
    std::vector<std::string> paths;
    for (const char* plugin : plugins)
        paths.push_back(imports + plugin);
    // The flags Qt's plugin loader uses, so that its own loading finds these.
    m_loading = std::jthread([paths = std::move(paths)] {
        for (const std::string& path : paths)
            dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    });
}

} // namespace pallwick
