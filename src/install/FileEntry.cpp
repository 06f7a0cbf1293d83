/*
 * Turns an entry's kind into fixed text; a value outside the enum falls through to "other".
 */
#include "install/FileEntry.h"

namespace pallwick {

const char* caseName(FileEntry::Kind kind)
{
    switch (kind) {
    case FileEntry::symlink:
        return "symlink";
    case FileEntry::directory:
        return "directory";
    case FileEntry::file:
        return "file";
    case FileEntry::other:
        return "other";
    }
    return "other";
}

} // namespace pallwick
