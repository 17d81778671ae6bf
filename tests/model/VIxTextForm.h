#pragma once
// The survival rules of the text form, shared by the property test and the fuzz target.

#include "model/VIxIndex.h"

// A name survives a segment's Encode then Decode when it holds no "{" nor "[", does not begin
// with "-" and does not end with "*". Inside an index it must also hold no "," (the segment
// separator) nor "%" (which could form the flag marker with its neighbours).
inline bool SurvivesInIndex(const Chaine& name) {
  const unsigned int length = name.Length();
  for (unsigned int i = 0; i < length; ++i) {
    const char c = name[i];
    if (c == '{' || c == '[' || c == ',' || c == '%') return false;
  }
  return length == 0 || (name[0u] != '-' && name[length - 1] != '*');
}

// An index survives Encode then Decode into an index with its flags when every name survives
// and it is not a single segment whose text is empty (which reads back as no segment).
inline bool Survives(const VIxIndex& index) {
  if (index.Count() == 1 && index.FromPos(0).Encode().IsEmpty()) return false;
  for (unsigned int i = 0; i < index.Count(); ++i) {
    if (!SurvivesInIndex(index.FromPos(i).Variable())) return false;
  }
  return true;
}

// Decode(Encode(index)) into an index with the same flags.
inline VIxIndex ReDecoded(const VIxIndex& index) {
  VIxIndex again(index.CanHaveDuplicates(), index.CanModify());
  again.Decode(index.Encode());
  return again;
}
