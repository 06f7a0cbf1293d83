#pragma once

#include <QString>

// How the views show texts that come from outside (the catalog, a bundle, an
// error's detail): as the letters they are, in the order they are written.
// Pure and safe to call from any thread.
namespace pallwick::ShownText {

// `text` without the bidirectional embeddings, overrides, isolates and marks
// (U+202A to U+202E, U+2066 to U+2069, U+200E, U+200F, U+061C), which would
// otherwise let a catalog name reorder itself and the words around it.
QString withoutBidiControls(const QString& text);

// The letter a lettered icon tile shows for `name`: its first letter with the
// marks that follow it, as written; else its first visible character; empty
// when it has none.
QString initial(const QString& name);

} // namespace pallwick::ShownText
