#pragma once
// DicoModel: the plain description of a dictionary, as the dictionary file states it. The file
// reader fills it, the checks vet it, the assembler turns it into dictionary objects, and the
// writer and the builder go the other way. Names are Windows-1252 bytes (the file holds UTF-8).
//
// Invariant once CheckDictionary accepted a model: every rule of docs/dictionary-file.md
// holds, and every attached segment names the position of its variable in its table
// (attachedIndex) and has its size.
//
// Thread-safety: a plain value; no internal synchronisation.

#include <cstdint>
#include <string>
#include <vector>

struct DicoSegmentSpec {
  std::uint32_t id = 0;
  bool attached = false;
  std::uint32_t position = 0;    // positional segment: first byte in the record
  std::uint32_t size = 0;        // bytes; 0 for an attached segment means its variable's size
  std::uint32_t variableId = 0;  // attached segment: identifier of its variable
  std::uint16_t element = 0;     // attached segment: element value
  std::uint16_t flags = 0;
  std::size_t attachedIndex = 0;  // set by the checks: the variable's position in its table
};

struct DicoKeySpec {
  std::uint32_t id = 0;
  int number = 0;
  std::uint16_t flags = 0;
  std::vector<DicoSegmentSpec> segments;
};

struct DicoVariableSpec {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint16_t count = 1;
  int type = 0;
  bool skipped = false;
  int customKey = -1;
};

struct DicoRubricSpec {
  std::uint32_t id = 0;
  bool isTable = false;
  std::string name;
  // Tables only.
  std::string fileName;
  std::uint32_t flags = 0;
  std::uint32_t recordLength = 0;
  std::vector<DicoVariableSpec> variables;
  std::vector<DicoKeySpec> keys;
};

struct DicoModel {
  std::vector<DicoRubricSpec> rubrics;
};
