import QtQml

// The entries of a PlainMenu made on its first opening: declared inside, made
// only by the menu.
QtObject {
    default property list<QtObject> entries
}
