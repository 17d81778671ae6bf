// Fuzz target: VIxIndex::Decode (and through it VIxSegment::Decode) on any bytes. Decode
// must accept everything, Encode must write any decoded value, and a decoded value whose
// names can be written back must survive Encode then Decode.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/VIxIndex.h"
#include "tests/model/VIxTextForm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFF) return 0;
  VIxIndex index(size % 2 == 0, size % 3 == 0);
  index.Decode(Chaine(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size)));
  const Chaine encoded = index.Encode();
  if (Survives(index)) {
    const VIxIndex again = ReDecoded(index);
    if (!again.IsSameAs(index) || again.Encode() != encoded) std::abort();
  }
  return 0;
}
