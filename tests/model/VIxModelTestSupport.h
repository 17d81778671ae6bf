/*
 * Turns segment texts into segments and indexes, and turns indexes, segment arrays and index sets
 * back into standard vectors, so that a test can compare a whole value in one expectation. Texts
 * are read with the segment's own Decode and written with its Encode.
 */
#pragma once
// Helpers shared by the model tests: indexes written as their segment texts.

#include <initializer_list>
#include <string>
#include <vector>

#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "tests/support/ChaineText.h"

inline VIxSegment SegmentOf(const char* text) {
  VIxSegment segment;
  segment.Decode(Chaine(text));
  return segment;
}

// An index built with Add from segment texts.
inline VIxIndex IndexOf(std::initializer_list<const char*> segments, bool duplicates = false,
                        bool modifiable = false, short keyNumber = -1) {
  VIxIndex index(keyNumber, false, duplicates, modifiable);
  for (const char* segment : segments) index.Add(SegmentOf(segment));
  return index;
}

inline std::vector<std::string> SegmentTexts(const VIxIndex& index) {
  std::vector<std::string> texts;
  // Encode rebuilds the text from the fields, so it can differ from the one given to IndexOf:
  // "CODE[0]" comes back as "CODE", because a zero element is not written.
  for (unsigned int i = 0; i < index.Count(); ++i) texts.push_back(Text(index.FromPos(i).Encode()));
  return texts;
}

inline std::vector<std::string> SegmentTexts(const PTableau<VIxSegment>& segments) {
  std::vector<std::string> texts;
  for (const VIxSegment& segment : segments) texts.push_back(Text(segment.Encode()));
  return texts;
}

inline std::vector<short> KeyNumbers(const VIxIndexSet& set) {
  std::vector<short> numbers;
  for (unsigned int i = 0; i < set.Count(); ++i) numbers.push_back(set.FromPos(i).KeyNumber());
  return numbers;
}

inline std::vector<bool> MandatoryFlags(const VIxIndexSet& set) {
  std::vector<bool> flags;
  for (unsigned int i = 0; i < set.Count(); ++i) flags.push_back(set.FromPos(i).IsMandatory());
  return flags;
}
