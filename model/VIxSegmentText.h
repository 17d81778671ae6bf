#pragma once
// Internal to the library: the segment text form over raw bytes, shared by VIxSegment and by
// the index text form, which writes and reads its segments in place.

#include "model/VIxSegment.h"
#include "model/VIxTextBuffer.h"

// Appends the text form of `segment`.
void AppendSegmentText(VIxTextBuffer& out, const VIxSegment& segment);

// The segment that the bytes [first, last) describe. Any bytes are accepted.
VIxSegment DecodeSegmentText(const char* first, const char* last);
