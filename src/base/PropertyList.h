#pragma once

#include <QVariant>

#include <cstddef>
#include <optional>

namespace pallwick::PropertyList {

// Parses an XML or binary property list into Qt values: dictionaries as
// QVariantMap, arrays as QVariantList, strings, data, dates, numbers and
// booleans. Nothing when the bytes are neither form, or nest deeper than
// PropertyListDepth allows (checked before libplist sees them). Values nested
// more than 32 levels inside the top dictionary are dropped, so hostile input
// (a downloaded Info.plist) cannot recurse without bound.
std::optional<QVariant> parse(const char* data, std::size_t size);

} // namespace pallwick::PropertyList
