#pragma once

// Screen readers on Linux hear a drop-down list's current item as its
// name ("Bessel"), because Qt expects a label beside it to name it. The
// window's two lists have no such label, so they are given an accessible
// interface that answers with the list's own accessible name ("Filter
// type") and keeps the item as the value. Installing it more than once
// does nothing more.
void NameListsByTheirAccessibleName();
