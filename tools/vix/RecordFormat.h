#pragma once
// A record's variables as values, by their dictionary types, and a value typed on the command
// line as a variable's bytes (the start of a key for `vix scan --from`).
//
// Types (docs/dictionary-file.md): texts up to their first zero byte, trailing blanks left
// out, from Windows-1252; integers signed little-endian of 1, 2, 4 or 8 bytes; floating point
// of 4 or 8; dates "yyyy-mm-dd" (day, month, two-byte year; all zero: null); times
// "hh:mm:ss.cc"; currency in ten-thousandths, written exactly; every other type an unsigned
// little-endian number up to 8 bytes, else hexadecimal. A repeated variable is an array of its
// elements.
//
// Thread-safety: pure functions; the caller holds the table's handler lock for the walks.

#include <string>
#include <vector>

#include "tools/vix/Json.h"

class DRubricTable;
class DVariable;

// The record's variables that are not skipped, by name, in the dictionary's order (as text:
// "NAME=value" each, null as "-"); a variable that lies beyond `length` bytes is left out.
Json RecordJson(DRubricTable* table, const unsigned char* record, std::size_t length);
std::string RecordText(DRubricTable* table, const unsigned char* record, std::size_t length);

// `text` (the terminal's characters) as the bytes of one element of the variable; false when
// it is not a value of the variable's type.
bool BytesOf(const DVariable& variable, const std::string& text, std::vector<unsigned char>& bytes);
