#pragma once
// VORMAKDICO_API marks what the dictionary library exports. The library is built with hidden
// visibility, so only marked classes are visible to its users; marking a class exports its
// virtual table and type information too, which the run-time casts between dictionary
// classes need across the library boundary.
#define VORMAKDICO_API __attribute__((visibility("default")))
