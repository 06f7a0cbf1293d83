#pragma once

#include "catalog/AppState.h"
#include "catalog/Catalog.h"

#include <QString>

// The one-line state an app card shows under its summary. Pure, so the
// window and the headless front end say the same thing.
namespace pallwick::StatusLine {

struct Content {
    // A system symbol name ("checkmark.circle.fill").
    QString symbol;
    QString text;

    friend bool operator==(const Content&, const Content&) = default;
};

// `systemVersion` is this machine's version text (major.minor.patch);
// `held`: the user keeps the app at its version.
Content content(const AppState& state, const CatalogApp& app, const QString& systemVersion, bool held = false);

} // namespace pallwick::StatusLine
