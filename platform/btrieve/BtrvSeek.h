#pragma once
// What a Get operation looks for on a key.

enum class BtrvSeek { kEqual, kNext, kPrevious, kGreater, kGreaterOrEqual, kLess, kLessOrEqual, kFirst, kLast };
