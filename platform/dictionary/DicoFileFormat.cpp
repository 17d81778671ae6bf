#include "platform/dictionary/DicoFileFormat.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "platform/dictionary/Windows1252.h"

namespace {

using Json = nlohmann::json;
// Written files keep a reading order (kind, id, name, ...); read files may use any order.
using OrderedJson = nlohmann::ordered_json;

// The deepest nesting a dictionary file needs is 7 (a segment's members); anything much
// deeper is not a dictionary and is refused before it costs memory.
constexpr std::size_t kMaximumNesting = 16;

struct StructureProblem {
  std::string message;
};

// Watches the parser's events for what the parser itself lets through: duplicated members
// (which it would silently resolve to the last one) and excessive nesting. Tracks where the
// parser is, as a JSON pointer, to name the place.
class StructureWatch {
 public:
  bool operator()(int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        frames_.push_back({event == Json::parse_event_t::array_start, 0, {}, {}});
        if (frames_.size() > kMaximumNesting)
          throw StructureProblem{"nesting deeper than " + std::to_string(kMaximumNesting) + " levels at " +
                                 Location()};
        break;
      case Json::parse_event_t::key:
        frames_.back().key = parsed.get<std::string>();
        if (!frames_.back().keys.insert(frames_.back().key).second)
          throw StructureProblem{"duplicate member \"" + frames_.back().key + "\" in the object at " + Location()};
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames_.pop_back();
        ElementDone();
        break;
      case Json::parse_event_t::value:
        ElementDone();
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool isArray;
    std::size_t count;
    std::string key;
    std::set<std::string> keys;
  };

  void ElementDone() {
    if (!frames_.empty() && frames_.back().isArray) ++frames_.back().count;
  }

  // The pointer of the innermost open object or array.
  std::string Location() const {
    std::string location;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i)
      location += "/" + (frames_[i].isArray ? std::to_string(frames_[i].count) : frames_[i].key);
    return location.empty() ? "the top" : location;
  }

  std::vector<Frame> frames_;
};

bool ParseJson(std::string_view text, Json& document, std::string& error) {
  StructureWatch watch;
  try {
    document = Json::parse(text.begin(), text.end(),
                           [&watch](int depth, Json::parse_event_t event, Json& parsed) {
                             return watch(depth, event, parsed);
                           });
    return true;
  } catch (const StructureProblem& problem) {
    error = problem.message;
  } catch (const Json::exception& failure) {
    // The library's messages start with "[json.exception.parse_error.101] ".
    const std::string message = failure.what();
    const std::size_t end = message.find("] ");
    error = end == std::string::npos ? message : message.substr(end + 2);
  }
  return false;
}

// Reads the members of one JSON object, each once, and names the first fault. Every read
// function returns false (with the message set) when the member is missing and required, of
// the wrong type or out of range; a missing optional member leaves the value unchanged.
class MemberReader {
 public:
  MemberReader(const Json& object, std::string context, std::string& error)
      : object_(object), context_(std::move(context)), error_(error) {}

  bool IsObject() {
    if (object_.is_object()) return true;
    return Fail("must be a JSON object");
  }

  bool Unsigned(const char* name, std::uint32_t& value, std::uint32_t minimum, std::uint32_t maximum,
                bool required) {
    std::int64_t number = 0;
    if (!Number(name, number, minimum, maximum, required)) return false;
    if (Has(name)) value = static_cast<std::uint32_t>(number);
    return true;
  }

  bool Unsigned16(const char* name, std::uint16_t& value, std::uint16_t minimum, bool required) {
    std::uint32_t wide = value;
    if (!Unsigned(name, wide, minimum, 0xFFFF, required)) return false;
    value = static_cast<std::uint16_t>(wide);
    return true;
  }

  bool Integer(const char* name, int& value, int minimum, int maximum, bool required) {
    std::int64_t number = 0;
    if (!Number(name, number, minimum, maximum, required)) return false;
    if (Has(name)) value = static_cast<int>(number);
    return true;
  }

  bool Boolean(const char* name, bool& value, bool required) {
    const Json* member = nullptr;
    if (!Find(name, required, member)) return false;
    if (member == nullptr) return true;
    if (!member->is_boolean()) return Fail(Quoted(name) + " must be true or false");
    value = member->get<bool>();
    return true;
  }

  // A non-empty text of printable characters, converted to Windows-1252.
  bool Text(const char* name, std::string& value, bool required) {
    const Json* member = nullptr;
    if (!Find(name, required, member)) return false;
    if (member == nullptr) return true;
    if (!member->is_string()) return Fail(Quoted(name) + " must be a text");
    std::string converted;
    if (!Utf8ToWindows1252(member->get_ref<const std::string&>(), converted))
      return Fail(Quoted(name) + " holds a character outside the Windows-1252 code page");
    if (converted.empty()) return Fail(Quoted(name) + " must not be empty");
    for (char c : converted) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        return Fail(Quoted(name) + " holds a control character");
    }
    value = std::move(converted);
    return true;
  }

  // The member as an array; an absent optional member gives null.
  bool Array(const char* name, const Json*& array, bool required) {
    array = nullptr;
    const Json* member = nullptr;
    if (!Find(name, required, member)) return false;
    if (member == nullptr) return true;
    if (!member->is_array()) return Fail(Quoted(name) + " must be a JSON array");
    array = member;
    return true;
  }

  // False, naming the first member that is not one of the names given.
  bool OnlyMembers(std::initializer_list<const char*> names) {
    for (const auto& member : object_.items()) {
      bool known = false;
      for (const char* name : names) known = known || member.key() == name;
      std::string converted;
      if (!known) {
        if (!Utf8ToWindows1252(member.key(), converted)) converted = "?";
        return Fail("unknown member " + Quoted(converted.c_str()));
      }
    }
    return true;
  }

  bool Has(const char* name) const { return object_.contains(name); }

  // Names the item better once its identifier and name are known.
  void SetContext(std::string context) { context_ = std::move(context); }

  bool Fail(const std::string& message) {
    error_ = context_ + ": " + message;
    return false;
  }

 private:
  static std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

  // False when a required member is missing; member is null when it is absent.
  bool Find(const char* name, bool required, const Json*& member) {
    const auto found = object_.find(name);
    member = found == object_.end() ? nullptr : &*found;
    if (member == nullptr && required) return Fail("missing member " + Quoted(name));
    return true;
  }

  bool Number(const char* name, std::int64_t& number, std::int64_t minimum, std::int64_t maximum, bool required) {
    const Json* member = nullptr;
    if (!Find(name, required, member)) return false;
    if (member == nullptr) return true;
    const std::string range = " (" + std::to_string(minimum) + " to " + std::to_string(maximum) + ")";
    if (!member->is_number_integer()) return Fail(Quoted(name) + " must be an integer" + range);
    if (member->is_number_unsigned()) {
      const auto wide = member->get<std::uint64_t>();
      if (wide > static_cast<std::uint64_t>(maximum))
        return Fail(Quoted(name) + " " + std::to_string(wide) + " is out of range" + range);
      number = static_cast<std::int64_t>(wide);
    } else {
      number = member->get<std::int64_t>();
    }
    if (number < minimum || number > maximum)
      return Fail(Quoted(name) + " " + std::to_string(number) + " is out of range" + range);
    return true;
  }

  const Json& object_;
  std::string context_;
  std::string& error_;
};

constexpr std::uint32_t kMaximumIdentifier = 0xFFFFFFFFu;
constexpr std::uint32_t kMaximumRecordLength = 0xFFFF;

std::string Numbered(const char* what, std::size_t index) {
  return std::string(what) + " #" + std::to_string(index + 1);
}

bool ReadSegment(const Json& json, const std::string& keyContext, std::size_t index, DicoSegmentSpec& segment,
                 std::string& error) {
  MemberReader reader(json, keyContext + ", " + Numbered("segment", index), error);
  if (!reader.IsObject() || !reader.Unsigned("id", segment.id, 1, kMaximumIdentifier, true)) return false;
  reader.SetContext(keyContext + ", " + Numbered("segment", index) + " (id " + std::to_string(segment.id) + ")");
  segment.attached = reader.Has("variable");
  if (segment.attached) {
    if (reader.Has("position")) return reader.Fail("has both \"position\" and \"variable\"");
    return reader.OnlyMembers({"id", "variable", "element", "size", "flags"}) &&
           reader.Unsigned("variable", segment.variableId, 1, kMaximumIdentifier, true) &&
           reader.Unsigned16("element", segment.element, 0, false) &&
           reader.Unsigned("size", segment.size, 1, kMaximumRecordLength, false) &&
           reader.Unsigned16("flags", segment.flags, 0, false);
  }
  return reader.OnlyMembers({"id", "position", "size", "flags"}) &&
         reader.Unsigned("position", segment.position, 0, kMaximumRecordLength - 1, true) &&
         reader.Unsigned("size", segment.size, 1, kMaximumRecordLength, true) &&
         reader.Unsigned16("flags", segment.flags, 0, false);
}

bool ReadKey(const Json& json, const std::string& tableContext, std::size_t index, DicoKeySpec& key,
             std::string& error) {
  MemberReader reader(json, tableContext + ", " + Numbered("key", index), error);
  if (!reader.IsObject() || !reader.Unsigned("id", key.id, 1, kMaximumIdentifier, true) ||
      !reader.Integer("number", key.number, 0, 118, true))
    return false;
  const std::string context =
      tableContext + ", key " + std::to_string(key.number) + " (id " + std::to_string(key.id) + ")";
  reader.SetContext(context);
  const Json* segments = nullptr;
  if (!reader.OnlyMembers({"id", "number", "flags", "segments"}) || !reader.Unsigned16("flags", key.flags, 0, false) ||
      !reader.Array("segments", segments, true))
    return false;
  key.segments.resize(segments->size());
  for (std::size_t i = 0; i < segments->size(); ++i) {
    if (!ReadSegment((*segments)[i], context, i, key.segments[i], error)) return false;
  }
  return true;
}

bool ReadVariable(const Json& json, const std::string& tableContext, std::size_t index, DicoVariableSpec& variable,
                  std::string& error) {
  MemberReader reader(json, tableContext + ", " + Numbered("variable", index), error);
  if (!reader.IsObject() || !reader.Unsigned("id", variable.id, 1, kMaximumIdentifier, true) ||
      !reader.Text("name", variable.name, true))
    return false;
  reader.SetContext(tableContext + ", variable \"" + variable.name + "\" (id " + std::to_string(variable.id) + ")");
  return reader.OnlyMembers({"id", "name", "offset", "size", "count", "type", "skipped", "customKey"}) &&
         reader.Unsigned("offset", variable.offset, 0, kMaximumRecordLength - 1, true) &&
         reader.Unsigned("size", variable.size, 1, kMaximumRecordLength, true) &&
         reader.Unsigned16("count", variable.count, 1, false) && reader.Integer("type", variable.type, 0, 29, true) &&
         reader.Boolean("skipped", variable.skipped, false) &&
         reader.Integer("customKey", variable.customKey, -1, 127, false);
}

std::string RubricContext(const DicoRubricSpec& rubric) {
  return std::string(rubric.isTable ? "table" : "rubric") + " \"" + rubric.name + "\" (id " +
         std::to_string(rubric.id) + ")";
}

bool ReadTableMembers(MemberReader& reader, DicoRubricSpec& table, std::string& error) {
  if (!reader.Unsigned("id", table.id, 1, kMaximumIdentifier, true) || !reader.Text("name", table.name, true))
    return false;
  reader.SetContext(RubricContext(table));
  if (!reader.OnlyMembers({"kind", "id", "name", "file", "flags", "recordLength", "variables", "keys"}) ||
      !reader.Text("file", table.fileName, true) || !reader.Unsigned("flags", table.flags, 0, 0xFFFFFFFFu, false) ||
      !reader.Unsigned("recordLength", table.recordLength, 1, kMaximumRecordLength, true))
    return false;
  const Json* variables = nullptr;
  const Json* keys = nullptr;
  if (!reader.Array("variables", variables, true) || !reader.Array("keys", keys, false)) return false;
  const std::string context = RubricContext(table);
  table.variables.resize(variables->size());
  for (std::size_t i = 0; i < variables->size(); ++i) {
    if (!ReadVariable((*variables)[i], context, i, table.variables[i], error)) return false;
  }
  if (keys == nullptr) return true;
  table.keys.resize(keys->size());
  for (std::size_t i = 0; i < keys->size(); ++i) {
    if (!ReadKey((*keys)[i], context, i, table.keys[i], error)) return false;
  }
  return true;
}

bool ReadRubric(const Json& json, std::size_t index, DicoRubricSpec& rubric, std::string& error) {
  MemberReader reader(json, Numbered("rubric", index), error);
  std::string kind;
  if (!reader.IsObject() || !reader.Text("kind", kind, true)) return false;
  if (kind == "table") {
    rubric.isTable = true;
    return ReadTableMembers(reader, rubric, error);
  }
  if (kind != "rubric") return reader.Fail("\"kind\" must be \"table\" or \"rubric\"");
  if (!reader.Unsigned("id", rubric.id, 1, kMaximumIdentifier, true) || !reader.Text("name", rubric.name, true))
    return false;
  reader.SetContext(RubricContext(rubric));
  return reader.OnlyMembers({"kind", "id", "name"});
}

OrderedJson SegmentJson(const DicoSegmentSpec& segment) {
  OrderedJson json = OrderedJson::object();
  json["id"] = segment.id;
  if (segment.attached) {
    json["variable"] = segment.variableId;
    json["element"] = segment.element;
  } else {
    json["position"] = segment.position;
  }
  if (!segment.attached || segment.size != 0) json["size"] = segment.size;
  json["flags"] = segment.flags;
  return json;
}

OrderedJson KeyJson(const DicoKeySpec& key) {
  OrderedJson segments = OrderedJson::array();
  for (const auto& segment : key.segments) segments.push_back(SegmentJson(segment));
  return OrderedJson{{"id", key.id}, {"number", key.number}, {"flags", key.flags}, {"segments", std::move(segments)}};
}

OrderedJson VariableJson(const DicoVariableSpec& variable) {
  return OrderedJson{{"id", variable.id},         {"name", Windows1252ToUtf8(variable.name)},
              {"offset", variable.offset}, {"size", variable.size},
              {"count", variable.count},   {"type", variable.type},
              {"skipped", variable.skipped}, {"customKey", variable.customKey}};
}

OrderedJson RubricJson(const DicoRubricSpec& rubric) {
  OrderedJson json = OrderedJson::object();
  json["kind"] = rubric.isTable ? "table" : "rubric";
  json["id"] = rubric.id;
  json["name"] = Windows1252ToUtf8(rubric.name);
  if (!rubric.isTable) return json;
  json["file"] = Windows1252ToUtf8(rubric.fileName);
  json["flags"] = rubric.flags;
  json["recordLength"] = rubric.recordLength;
  OrderedJson variables = OrderedJson::array();
  for (const auto& variable : rubric.variables) variables.push_back(VariableJson(variable));
  json["variables"] = std::move(variables);
  OrderedJson keys = OrderedJson::array();
  for (const auto& key : rubric.keys) keys.push_back(KeyJson(key));
  json["keys"] = std::move(keys);
  return json;
}

}  // namespace

bool ReadDictionaryText(std::string_view text, DicoModel& model, std::string& error) {
  error.clear();
  Json document;
  if (!ParseJson(text, document, error)) return false;
  MemberReader reader(document, "the top object", error);
  int version = 0;
  std::string format;
  if (!reader.IsObject() || !reader.OnlyMembers({"format", "version", "rubrics"}) ||
      !reader.Text("format", format, true))
    return false;
  if (format != kDictionaryFormatName)
    return reader.Fail(std::string("\"format\" must be \"") + kDictionaryFormatName + "\"");
  if (!reader.Integer("version", version, kDictionaryFormatVersion, kDictionaryFormatVersion, true)) return false;
  const Json* rubrics = nullptr;
  if (!reader.Array("rubrics", rubrics, true)) return false;
  model.rubrics.assign(rubrics->size(), DicoRubricSpec{});
  for (std::size_t i = 0; i < rubrics->size(); ++i) {
    if (!ReadRubric((*rubrics)[i], i, model.rubrics[i], error)) return false;
  }
  return true;
}

std::string WriteDictionaryText(const DicoModel& model) {
  OrderedJson rubrics = OrderedJson::array();
  for (const auto& rubric : model.rubrics) rubrics.push_back(RubricJson(rubric));
  const OrderedJson document{
      {"format", kDictionaryFormatName}, {"version", kDictionaryFormatVersion}, {"rubrics", std::move(rubrics)}};
  return document.dump(2) + "\n";
}
