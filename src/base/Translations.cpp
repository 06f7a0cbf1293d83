/*
 * Finds the program's texts for the user's locale and installs them, then Qt's own texts for the
 * same locale. Folders are tried in order, and the first one whose file loads ends the search.
 */
#include "base/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace pallwick::Translations {

QStringList folders()
{
    const QDir program(QCoreApplication::applicationDirPath());
    return { program.filePath(QStringLiteral("translations")),
        program.filePath(QStringLiteral("../share/pallwick/translations")) };
}

void install(const QStringList& where)
{
    const QLocale locale;
    for (const QString& folder : where) {
        // Owned by the application, so it lives as long as the texts it gives.
        auto* ours = new QTranslator(QCoreApplication::instance());
        if (ours->load(locale, QStringLiteral("pallwick"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(ours);
            // Qt asks the translator installed last first, so its own texts are searched before
            // the program's.
            auto* qt = new QTranslator(QCoreApplication::instance());
            if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
                QCoreApplication::installTranslator(qt);
            else
                delete qt;
            // Stops even if Qt's file did not load: that depends on no folder here.
            return;
        }
        delete ours;
    }
}

} // namespace pallwick::Translations
