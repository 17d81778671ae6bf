// A program that uses the system alone: it names only the VormakIndex library, whose own
// dependencies (the dictionary library, the storage engine, the utility library) the installed
// library must find by itself. Exits 0 when the decoded index is the one its text gives.

#include <cstdio>

#include "model/VIxIndex.h"

int main() {
  VIxIndex index;
  index.Decode("CODE,-CITY");
  if (index.Count() != 2 || !index.FromPos(1).Descending()) {
    std::fprintf(stderr, "vormak-index-only: \"CODE,-CITY\" decoded as %s\n",
                 static_cast<const char*>(index.Encode()));
    return 1;
  }
  std::printf("vormak-index-only: index as expected\n");
  return 0;
}
