/*
 * Vets a model in stages and stops at the first fault, leaving one message that names the item.
 * Identifiers and rubric names are checked over the whole dictionary, then each table goes through
 * places, overlaps and keys. The order matters: the key checks look variables up by identifier and
 * need those to be unique already. The key stage also writes to the model, completing its attached
 * segments for DicoAssembler.
 */
#include "platform/dictionary/DicoChecks.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "platform/dictionary/FoldedText.h"

namespace {

std::string Describe(const DicoRubricSpec& rubric) {
  return std::string(rubric.isTable ? "table" : "rubric") + " \"" + rubric.name + "\" (id " +
         std::to_string(rubric.id) + ")";
}

std::string Describe(const DicoVariableSpec& variable) {
  return "variable \"" + variable.name + "\" (id " + std::to_string(variable.id) + ")";
}

std::string Describe(const DicoKeySpec& key) {
  return "key " + std::to_string(key.number) + " (id " + std::to_string(key.id) + ")";
}

// The index counts from 0 and the message from 1: index 0 reads "segment #1".
std::string Describe(const DicoSegmentSpec& segment, std::size_t index) {
  return "segment #" + std::to_string(index + 1) + " (id " + std::to_string(segment.id) + ")";
}

// end is the byte after the last one, while the message names the last byte itself: Bytes(10, 14)
// gives "bytes 10 to 13".
std::string Bytes(std::uint64_t first, std::uint64_t end) {
  return "bytes " + std::to_string(first) + " to " + std::to_string(end - 1);
}

// The first byte after the variable, computed in 64 bits so that it cannot wrap. Offset 4294967290
// with 1 x 10 bytes ends at 4294967300; in 32 bits that would be 4, and the variable would seem to
// fit in the record.
std::uint64_t EndOf(const DicoVariableSpec& variable) {
  return std::uint64_t{variable.offset} + std::uint64_t{variable.count} * variable.size;
}

// Records every identifier with the description of its item; false on the first one used twice.
class IdentifierRegistry {
 public:
  // A single emplace both tests and records. On a duplicate the map stays as it was and found
  // points at the first owner, so the message can name both items.
  bool Add(std::uint32_t id, const std::string& description, std::string& error) {
    const auto [found, added] = owners_.emplace(id, description);
    if (added) return true;
    error = description + ": identifier " + std::to_string(id) + " is already used by " + found->second;
    return false;
  }

 private:
  std::unordered_map<std::uint32_t, std::string> owners_;
};

// Rubrics, variables, keys and segments share one set of numbers, so one registry serves the whole
// walk. Items are visited in model order: the later of two equal identifiers is the one reported,
// with the earlier as its owner.
bool CheckIdentifiers(const DicoModel& model, std::string& error) {
  IdentifierRegistry registry;
  for (const auto& rubric : model.rubrics) {
    const std::string table = Describe(rubric);
    if (!registry.Add(rubric.id, table, error)) return false;
    for (const auto& variable : rubric.variables) {
      if (!registry.Add(variable.id, table + ", " + Describe(variable), error)) return false;
    }
    for (const auto& key : rubric.keys) {
      const std::string keyText = table + ", " + Describe(key);
      if (!registry.Add(key.id, keyText, error)) return false;
      for (std::size_t i = 0; i < key.segments.size(); ++i) {
        if (!registry.Add(key.segments[i].id, keyText + ", " + Describe(key.segments[i], i), error)) return false;
      }
    }
  }
  return true;
}

// The map points into model.rubrics, which must not change while it is in use. The folded name is
// also the key of rubricsByFoldedName, so names that pass here each get their own entry there.
bool CheckRubricNames(const DicoModel& model, std::string& error) {
  std::unordered_map<std::string, const DicoRubricSpec*> byName;
  for (const auto& rubric : model.rubrics) {
    const auto [found, added] = byName.emplace(FoldedText(rubric.name), &rubric);
    if (!added) {
      error = Describe(rubric) + ": the name is already used by " + Describe(*found->second) +
              " (names are compared without regard to case)";
      return false;
    }
  }
  return true;
}

bool CheckVariablePlaces(const DicoRubricSpec& table, std::string& error) {
  std::unordered_map<std::string, const DicoVariableSpec*> byName;
  for (const auto& variable : table.variables) {
    const std::string item = Describe(table) + ", " + Describe(variable);
    const auto [found, added] = byName.emplace(FoldedText(variable.name), &variable);
    if (!added) {
      error = item + ": the name is already used by " + Describe(*found->second) +
              " (names are compared without regard to case)";
      return false;
    }
    // Ending exactly at the record length is allowed. With a record of 100 bytes, offset 92 and 2
    // x 4 bytes end at 100 and pass; offset 96 ends at 104 and fails.
    if (EndOf(variable) > table.recordLength) {
      error = item + ": " + Bytes(variable.offset, EndOf(variable)) + " (offset " + std::to_string(variable.offset) +
              ", " + std::to_string(variable.count) + " x " + std::to_string(variable.size) +
              " bytes) lie beyond the record length " + std::to_string(table.recordLength);
      return false;
    }
  }
  return true;
}

// Compares ends and not counts or sizes, so 4 x 2 bytes and 1 x 8 bytes from the same offset are
// the same bytes.
bool SameBytes(const DicoVariableSpec& a, const DicoVariableSpec& b) {
  return a.offset == b.offset && EndOf(a) == EndOf(b);
}

// The sweep meets variables in byte order, but the message blames the one that comes later in the
// table, whichever argument it is. The result is false in every case, so that callers can return
// it directly.
bool ReportOverlap(const DicoRubricSpec& table, std::size_t a, std::size_t b, std::string& error) {
  const auto& later = table.variables[std::max(a, b)];
  const auto& earlier = table.variables[std::min(a, b)];
  error = Describe(table) + ", " + Describe(later) + ": " + Bytes(later.offset, EndOf(later)) + " overlap " +
          Describe(earlier) + " (" + Bytes(earlier.offset, EndOf(earlier)) +
          "), and neither is a skipped variable covering the other";
  return false;
}

// A sort and one sweep. Where every overlap is a skipped variable covering another, the
// variables that overlap nest; and two variables that are not skipped never overlap, so of
// the variables around a byte at most one is not skipped. The sweep takes the variables in
// order of their first byte, longest first on a tie, and keeps the chain of those that
// contain the current one's first byte, innermost last, with the one of them that is not
// skipped. The current variable must lie inside the innermost (else the two overlap in
// part), and where a variable of the chain is not skipped, the current one must be a
// skipped variable over exactly its bytes; it then joins the chain.
bool CheckOverlaps(const DicoRubricSpec& table, std::string& error) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const auto& variables = table.variables;
  std::vector<std::size_t> order(variables.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (variables[a].offset != variables[b].offset) return variables[a].offset < variables[b].offset;
    // A covering variable must come before what it covers, or the sweep would take it for a
    // partial overlap. Two variables over identical bytes may come in either order; both orders
    // are handled below.
    return EndOf(variables[a]) > EndOf(variables[b]);
  });
  struct Link {
    std::size_t variable;
    std::size_t notSkipped;  // the chain's variable that is not skipped, up to this link, or kNone
  };
  std::vector<Link> chain;
  // Example: a skipped date over bytes 0 to 7, with day 0 to 1, month 2 to 3 and year 4 to 7. The
  // date enters the chain first, and day lies inside it. At month, day has ended (2 <= 2) and is
  // popped while the date stays; year does the same to month. Nothing is reported.
  for (const std::size_t current : order) {
    const auto& variable = variables[current];
    while (!chain.empty() && EndOf(variables[chain.back().variable]) <= variable.offset) chain.pop_back();
    std::size_t notSkipped = kNone;
    if (!chain.empty()) {
      const std::size_t innermost = chain.back().variable;
      // The current variable starts inside the innermost one, so ending after it means a partial
      // overlap, as with bytes 0 to 9 and 5 to 14. Testing the innermost is enough: the chain
      // nests, so it has the smallest end.
      if (EndOf(variable) > EndOf(variables[innermost])) return ReportOverlap(table, innermost, current, error);
      notSkipped = chain.back().notSkipped;
      // Inside a variable that is not skipped, a skipped one over just some of its bytes is
      // refused too, because it does not cover the other: bytes 0 to 3 inside 0 to 7 fail, 0 to 7
      // again pass.
      if (notSkipped != kNone && !(variable.skipped && SameBytes(variable, variables[notSkipped])))
        return ReportOverlap(table, notSkipped, current, error);
    }
    // A skipped variable hands on what it inherited. One that is not skipped gets here only if the
    // chain had none, and becomes the one to compare with.
    chain.push_back({current, variable.skipped ? notSkipped : current});
  }
  return true;
}

// Finds where the segment starts, either as stated or through its variable, then tests its end in
// 64 bits. Only the record bounds it: a segment may run past its own variable.
bool CheckSegment(const DicoRubricSpec& table, const std::unordered_map<std::uint32_t, std::size_t>& variableIndex,
                  const std::string& item, DicoSegmentSpec& segment, std::string& error) {
  std::uint64_t position = segment.position;
  if (segment.attached) {
    const auto found = variableIndex.find(segment.variableId);
    if (found == variableIndex.end()) {
      error = item + ": it names variable id " + std::to_string(segment.variableId) +
              ", which is not a variable of the table";
      return false;
    }
    segment.attachedIndex = found->second;
    const auto& variable = table.variables[found->second];
    // Written back to the model, so the assembled segment has a real size and later code need not
    // know about 0.
    if (segment.size == 0) segment.size = variable.size;
    // The element wraps around the count: offset 20, 4 elements of 6 bytes and element 5 give 5 %
    // 4 = 1, so position 26. DSegmentAttached::GetPosition uses the same formula and the two must
    // stay alike, or the bytes checked would not be those used. The count must not be 0.
    position = variable.offset + static_cast<std::uint64_t>(segment.element % variable.count) * variable.size;
  }
  if (position + segment.size > table.recordLength) {
    error = item + ": " + Bytes(position, position + segment.size) + " lie beyond the record length " +
            std::to_string(table.recordLength);
    return false;
  }
  return true;
}

// The table is not const because CheckSegment completes its segments. The index by identifier is
// built once per table, so a segment that names a variable of another table is not found and is
// refused.
bool CheckKeys(DicoRubricSpec& table, std::string& error) {
  std::unordered_map<std::uint32_t, std::size_t> variableIndex;
  for (std::size_t i = 0; i < table.variables.size(); ++i) variableIndex.emplace(table.variables[i].id, i);
  std::unordered_map<int, const DicoKeySpec*> byNumber;
  for (auto& key : table.keys) {
    const std::string keyText = Describe(table) + ", " + Describe(key);
    const auto [found, added] = byNumber.emplace(key.number, &key);
    if (!added) {
      error = keyText + ": the key number is already used by " + Describe(*found->second);
      return false;
    }
    if (key.segments.empty()) {
      error = keyText + ": the key has no segment";
      return false;
    }
    for (std::size_t i = 0; i < key.segments.size(); ++i) {
      if (!CheckSegment(table, variableIndex, keyText + ", " + Describe(key.segments[i], i), key.segments[i], error))
        return false;
    }
  }
  return true;
}

}  // namespace

// Rubrics that are not tables have nothing more to check after the first two stages. When a later
// item fails, segments checked before it have already been filled in.
bool CheckDictionary(DicoModel& model, std::string& error) {
  if (!CheckIdentifiers(model, error) || !CheckRubricNames(model, error)) return false;
  for (auto& rubric : model.rubrics) {
    if (!rubric.isTable) continue;
    if (!CheckVariablePlaces(rubric, error) || !CheckOverlaps(rubric, error) || !CheckKeys(rubric, error))
      return false;
  }
  return true;
}
