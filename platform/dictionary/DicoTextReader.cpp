// Reading the dictionary file's text (ReadDictionaryText of DicoFileFormat.h) straight into a
// DicoModel, through the JSON parser's event interface: no document tree is built.
//
// Why events rather than a tree: a tree costs tens of bytes per JSON value whatever the value
// means, so a hostile file of small values ("[[],[],...]") would cost many times its size
// before it could be refused. Here a value is stored only where the format has a place for
// it, and only as the model's own field; a value where the format has none (a member nobody
// knows, an array where a number belongs, the elements of an array after its first bad
// one) is passed over, its nesting counted but nothing kept. Memory is the model plus one
// frame per open level (at most kMaximumNesting), and each parser event costs a bounded
// amount of work, so reading is linear in the text.
//
// Order of faults, as a reader of the messages expects it: syntax faults, duplicated members
// and excessive nesting stop the reading where they occur; the other faults are named once
// the whole text is read, the object's own members before its children, variables before
// keys, the first element first, so that every message can name the table and the item by
// the identifier and name they carry, wherever those stand in the object.
#include "platform/dictionary/DicoFileFormat.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dictionary/Windows1252.h"

namespace {

using Json = nlohmann::json;

// The deepest nesting a dictionary file needs is 7 (a segment's members); anything much
// deeper is not a dictionary and is refused before it costs memory.
constexpr std::size_t kMaximumNesting = 16;
constexpr std::uint32_t kMaximumIdentifier = 0xFFFFFFFFu;
constexpr std::uint32_t kMaximumRecordLength = 0xFFFF;

// What a place in the text holds: the format's objects and arrays, or a value passed over.
enum class Place { kIgnored, kTop, kRubrics, kRubric, kVariables, kVariable, kKeys, kKey, kSegments, kSegment };

bool IsArrayPlace(Place place) {
  return place == Place::kRubrics || place == Place::kVariables || place == Place::kKeys ||
         place == Place::kSegments;
}

// The member names an object of the format may have. A rubric may be a table, whose kind
// can come after its other members: all table members are kept until the kind is known.
using Names = std::span<const std::string_view>;
constexpr std::string_view kTopMembers[] = {"format", "version", "rubrics"};
constexpr std::string_view kTableMembers[] = {"kind",  "id",           "name",      "file",
                                              "flags", "recordLength", "variables", "keys"};
constexpr std::string_view kRubricMembers[] = {"kind", "id", "name"};
constexpr std::string_view kVariableMembers[] = {"id",    "name", "offset",  "size",
                                                 "count", "type", "skipped", "customKey"};
constexpr std::string_view kKeyMembers[] = {"id", "number", "flags", "segments"};
constexpr std::string_view kSegmentMembers[] = {"id", "position", "variable", "element", "size", "flags"};
constexpr std::string_view kAttachedSegmentMembers[] = {"id", "variable", "element", "size", "flags"};
constexpr std::string_view kPositionalSegmentMembers[] = {"id", "position", "size", "flags"};

Names KnownMembers(Place object) {
  switch (object) {
    case Place::kTop: return kTopMembers;
    case Place::kRubric: return kTableMembers;
    case Place::kVariable: return kVariableMembers;
    case Place::kKey: return kKeyMembers;
    case Place::kSegment: return kSegmentMembers;
    default: return {};
  }
}

bool IsOneOf(std::string_view name, Names names) {
  for (const std::string_view known : names) {
    if (name == known) return true;
  }
  return false;
}

// The array that a member of an object holds in the format, or kIgnored.
Place ArrayMember(Place object, std::string_view name) {
  if (object == Place::kTop && name == "rubrics") return Place::kRubrics;
  if (object == Place::kRubric && name == "variables") return Place::kVariables;
  if (object == Place::kRubric && name == "keys") return Place::kKeys;
  if (object == Place::kKey && name == "segments") return Place::kSegments;
  return Place::kIgnored;
}

// The slot, in its owner object, of the first fault among an array's elements: the owner
// names its children's faults in slot order (a table: variables, then keys).
std::size_t ChildSlot(Place array) { return array == Place::kKeys ? 1 : 0; }

Place ElementOf(Place array) {
  switch (array) {
    case Place::kRubrics: return Place::kRubric;
    case Place::kVariables: return Place::kVariable;
    case Place::kKeys: return Place::kKey;
    default: return Place::kSegment;
  }
}

const char* ElementName(Place array) {
  switch (array) {
    case Place::kRubrics: return "rubric";
    case Place::kVariables: return "variable";
    case Place::kKeys: return "key";
    default: return "segment";
  }
}

std::string Numbered(const char* what, std::size_t index) {
  return std::string(what) + " #" + std::to_string(index + 1);
}

// A member's value as far as the format cares: scalars are kept, an array or object only as
// its kind (its content is either read into the model or passed over).
struct JsonValue {
  enum class Kind { kNull, kBoolean, kSigned, kUnsigned, kFloat, kText, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::int64_t signedNumber = 0;
  std::uint64_t unsignedNumber = 0;
  std::string text;

  static JsonValue Of(Kind kind) {
    JsonValue value;
    value.kind = kind;
    return value;
  }
};

struct Member {
  std::string name;  // as the file spells it (UTF-8)
  JsonValue value;
};

// Reads the members of one object, each once, and names the first fault. Every read function
// returns false (with the message set) when the member is missing and required, of the wrong
// type or out of range; a missing optional member leaves the value unchanged.
class MemberReader {
 public:
  MemberReader(const std::vector<Member>& members, std::string context, std::string& error)
      : members_(members), context_(std::move(context)), error_(error) {}

  bool Unsigned(const char* name, std::uint32_t& value, std::uint32_t minimum, std::uint32_t maximum,
                bool required) {
    std::int64_t number = 0;
    const Member* member = nullptr;
    if (!Number(name, number, minimum, maximum, required, member)) return false;
    if (member != nullptr) value = static_cast<std::uint32_t>(number);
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
    const Member* member = nullptr;
    if (!Number(name, number, minimum, maximum, required, member)) return false;
    if (member != nullptr) value = static_cast<int>(number);
    return true;
  }

  bool Boolean(const char* name, bool& value, bool required) {
    const Member* member = nullptr;
    if (!Find(name, required, member)) return false;
    if (member == nullptr) return true;
    if (member->value.kind != JsonValue::Kind::kBoolean) return Fail(Quoted(name) + " must be true or false");
    value = member->value.boolean;
    return true;
  }

  // A non-empty text of printable characters, converted to Windows-1252.
  bool Text(const char* name, std::string& value, bool required) {
    const Member* member = nullptr;
    if (!Find(name, required, member)) return false;
    if (member == nullptr) return true;
    if (member->value.kind != JsonValue::Kind::kText) return Fail(Quoted(name) + " must be a text");
    std::string converted;
    if (!Utf8ToWindows1252(member->value.text, converted))
      return Fail(Quoted(name) + " holds a character outside the Windows-1252 code page");
    if (converted.empty()) return Fail(Quoted(name) + " must not be empty");
    for (char c : converted) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        return Fail(Quoted(name) + " holds a control character");
    }
    value = std::move(converted);
    return true;
  }

  // True when the member is an array (its elements were read into the model) or is absent
  // and optional.
  bool Array(const char* name, bool required) {
    const Member* member = nullptr;
    if (!Find(name, required, member)) return false;
    if (member != nullptr && member->value.kind != JsonValue::Kind::kArray)
      return Fail(Quoted(name) + " must be a JSON array");
    return true;
  }

  // False, naming the first member (in the file's order) that is not one of the names given.
  bool OnlyMembers(Names names) {
    for (const Member& member : members_) {
      if (IsOneOf(member.name, names)) continue;
      std::string converted;
      if (!Utf8ToWindows1252(member.name, converted)) converted = "?";
      return Fail("unknown member " + Quoted(converted.c_str()));
    }
    return true;
  }

  bool Has(const char* name) const { return Lookup(name) != nullptr; }

  // Names the item better once its identifier and name are known.
  void SetContext(std::string context) { context_ = std::move(context); }

  bool Fail(const std::string& message) {
    error_ = context_ + ": " + message;
    return false;
  }

  // False with a fault found in one of the object's children (named relative to the object).
  bool ChildFault(const std::string& fault) {
    if (fault.empty()) return true;
    error_ = context_ + ", " + fault;
    return false;
  }

 private:
  static std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

  const Member* Lookup(const char* name) const {
    for (const Member& member : members_) {
      if (member.name == name) return &member;
    }
    return nullptr;
  }

  // False when a required member is missing; member is null when it is absent.
  bool Find(const char* name, bool required, const Member*& member) {
    member = Lookup(name);
    if (member == nullptr && required) return Fail("missing member " + Quoted(name));
    return true;
  }

  bool Number(const char* name, std::int64_t& number, std::int64_t minimum, std::int64_t maximum, bool required,
              const Member*& member) {
    if (!Find(name, required, member)) return false;
    if (member == nullptr) return true;
    const std::string range = " (" + std::to_string(minimum) + " to " + std::to_string(maximum) + ")";
    const JsonValue& value = member->value;
    if (value.kind == JsonValue::Kind::kUnsigned) {
      if (value.unsignedNumber > static_cast<std::uint64_t>(maximum))
        return Fail(Quoted(name) + " " + std::to_string(value.unsignedNumber) + " is out of range" + range);
      number = static_cast<std::int64_t>(value.unsignedNumber);
    } else if (value.kind == JsonValue::Kind::kSigned) {
      number = value.signedNumber;
    } else {
      return Fail(Quoted(name) + " must be an integer" + range);
    }
    if (number < minimum || number > maximum)
      return Fail(Quoted(name) + " " + std::to_string(number) + " is out of range" + range);
    return true;
  }

  const std::vector<Member>& members_;
  std::string context_;
  std::string& error_;
};

std::string RubricContext(const DicoRubricSpec& rubric) {
  return std::string(rubric.isTable ? "table" : "rubric") + " \"" + rubric.name + "\" (id " +
         std::to_string(rubric.id) + ")";
}

// One open object or array of the text.
struct Frame {
  Place place = Place::kIgnored;
  bool isArray = false;
  std::size_t count = 0;  // arrays: elements read so far
  std::string key;        // objects: the member being read
  // Objects of the format: the members kept (the known ones, and the first unknown one), and
  // the first fault of each child array.
  std::vector<Member> members;
  std::array<std::string, 2> childFaults;
  // Arrays of the format: the first fault among the elements, relative to the owner object.
  std::string firstFault;
};

// The parser's event handler: builds the model as the objects close (see the file comment).
// Invariants: frames_[0] to frames_[depth_ - 1] are the open objects and arrays, outermost
// first; rubric_ and key_ are the rubric and the key being read, when one is open; fault_ is
// empty until the first fault that the reading reports.
// Thread-safety: one object per reading, used by one thread.
class DicoTextReader : public nlohmann::json_sax<Json> {
 public:
  explicit DicoTextReader(DicoModel& model) : model_(model) {}

  // The reading's outcome once the parser returned: false with the message.
  bool Result(bool parsed, std::string& error) {
    if (!parsed || !fault_.empty()) {
      error = fault_;
      return false;
    }
    return true;
  }

  bool null() override { return Scalar(JsonValue{}); }
  bool boolean(bool value) override {
    JsonValue scalar = JsonValue::Of(JsonValue::Kind::kBoolean);
    scalar.boolean = value;
    return Scalar(std::move(scalar));
  }
  bool number_integer(number_integer_t value) override {
    JsonValue scalar = JsonValue::Of(JsonValue::Kind::kSigned);
    scalar.signedNumber = value;
    return Scalar(std::move(scalar));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonValue scalar = JsonValue::Of(JsonValue::Kind::kUnsigned);
    scalar.unsignedNumber = value;
    return Scalar(std::move(scalar));
  }
  bool number_float(number_float_t, const string_t&) override {
    return Scalar(JsonValue::Of(JsonValue::Kind::kFloat));
  }
  bool string(string_t& value) override {
    JsonValue scalar = JsonValue::Of(JsonValue::Kind::kText);
    scalar.text = std::move(value);
    return Scalar(std::move(scalar));
  }
  bool binary(binary_t&) override { return Scalar(JsonValue{}); }
  bool start_object(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    Frame& frame = frames_[depth_ - 1];
    frame.key = std::move(name);
    if (frame.place == Place::kIgnored) return true;
    for (const Member& member : frame.members) {
      if (member.name == frame.key)
        return Stop("duplicate member \"" + frame.key + "\" in the object at " + Location(depth_ - 1));
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& failure) override {
    // The library's messages start with "[json.exception.parse_error.101] ".
    const std::string message = failure.what();
    const std::size_t end = message.find("] ");
    return Stop(end == std::string::npos ? message : message.substr(end + 2));
  }

 private:
  // Ends the reading with a fault that no later one may hide.
  bool Stop(std::string message) {
    fault_ = std::move(message);
    return false;
  }

  // The JSON pointer of the value that the first `frames` open levels lead to.
  std::string Location(std::size_t frames) const {
    std::string location;
    for (std::size_t i = 0; i < frames; ++i)
      location += "/" + (frames_[i].isArray ? std::to_string(frames_[i].count) : frames_[i].key);
    return location.empty() ? "the top" : location;
  }

  bool Scalar(JsonValue value) {
    if (depth_ == 0) {
      fault_ = "the top object: must be a JSON object";
      return true;
    }
    Frame& parent = frames_[depth_ - 1];
    Accept(parent, std::move(value));
    if (parent.isArray) ++parent.count;
    return true;
  }

  bool Open(bool isArray) {
    if (depth_ == kMaximumNesting)
      return Stop("nesting deeper than " + std::to_string(kMaximumNesting) + " levels at " + Location(depth_));
    Place place = Place::kIgnored;
    if (depth_ == 0) {
      if (isArray) fault_ = "the top object: must be a JSON object";
      place = isArray ? Place::kIgnored : Place::kTop;
    } else {
      place = Accept(frames_[depth_ - 1],
                     JsonValue::Of(isArray ? JsonValue::Kind::kArray : JsonValue::Kind::kObject));
    }
    Frame& frame = frames_[depth_++];
    frame.place = place;
    frame.isArray = isArray;
    frame.count = 0;
    frame.key.clear();
    frame.members.clear();
    for (std::string& fault : frame.childFaults) fault.clear();
    frame.firstFault.clear();
    if (place == Place::kRubric) rubric_ = DicoRubricSpec{};
    if (place == Place::kKey) key_ = DicoKeySpec{};
    return true;
  }

  // Takes a value that starts in parent: keeps it where the format has a place for it and
  // gives the place of a container that opens.
  Place Accept(Frame& parent, JsonValue value) {
    if (parent.place == Place::kIgnored) return Place::kIgnored;
    if (parent.isArray) {
      if (!parent.firstFault.empty()) return Place::kIgnored;
      if (value.kind == JsonValue::Kind::kObject) return ElementOf(parent.place);
      parent.firstFault = Numbered(ElementName(parent.place), parent.count) + ": must be a JSON object";
      return Place::kIgnored;
    }
    const bool known = IsOneOf(parent.key, KnownMembers(parent.place));
    // Of the unknown members only the first is kept: it alone is named.
    if (!known && HasUnknownMember(parent)) return Place::kIgnored;
    const Place array = known ? ArrayMember(parent.place, parent.key) : Place::kIgnored;
    const bool opensArray = value.kind == JsonValue::Kind::kArray;
    parent.members.push_back(Member{parent.key, std::move(value)});
    return opensArray ? array : Place::kIgnored;
  }

  static bool HasUnknownMember(const Frame& object) {
    for (const Member& member : object.members) {
      if (!IsOneOf(member.name, KnownMembers(object.place))) return true;
    }
    return false;
  }

  bool Close() {
    Frame& frame = frames_[--depth_];
    Frame* parent = depth_ == 0 ? nullptr : &frames_[depth_ - 1];
    if (IsArrayPlace(frame.place)) {
      parent->childFaults[ChildSlot(frame.place)] = std::move(frame.firstFault);
    } else if (frame.place == Place::kTop) {
      std::string fault;
      if (!FinishTop(frame, fault)) fault_ = std::move(fault);
    } else if (frame.place != Place::kIgnored) {
      FinishElement(frame, *parent);
    }
    if (parent != nullptr && parent->isArray) ++parent->count;
    return true;
  }

  // An object of one of the format's arrays is complete: into the model, or its fault into
  // the array.
  void FinishElement(const Frame& frame, Frame& array) {
    const std::size_t index = array.count;
    std::string& fault = array.firstFault;
    switch (frame.place) {
      case Place::kRubric:
        if (FinishRubric(frame, index, fault)) model_.rubrics.push_back(std::move(rubric_));
        break;
      case Place::kVariable: {
        DicoVariableSpec variable;
        if (FinishVariable(frame, index, variable, fault)) rubric_.variables.push_back(std::move(variable));
        break;
      }
      case Place::kKey:
        if (FinishKey(frame, index, fault)) rubric_.keys.push_back(std::move(key_));
        break;
      default: {
        DicoSegmentSpec segment;
        if (FinishSegment(frame, index, segment, fault)) key_.segments.push_back(segment);
        break;
      }
    }
  }

  bool FinishTop(const Frame& frame, std::string& fault) {
    MemberReader reader(frame.members, "the top object", fault);
    int version = 0;
    std::string format;
    if (!reader.OnlyMembers(kTopMembers) || !reader.Text("format", format, true)) return false;
    if (format != kDictionaryFormatName)
      return reader.Fail(std::string("\"format\" must be \"") + kDictionaryFormatName + "\"");
    if (!reader.Integer("version", version, kDictionaryFormatVersion, kDictionaryFormatVersion, true) ||
        !reader.Array("rubrics", true))
      return false;
    // Rubric faults name the rubric first: they need no context.
    if (frame.childFaults[0].empty()) return true;
    fault = frame.childFaults[0];
    return false;
  }

  bool FinishRubric(const Frame& frame, std::size_t index, std::string& fault) {
    MemberReader reader(frame.members, Numbered("rubric", index), fault);
    std::string kind;
    if (!reader.Text("kind", kind, true)) return false;
    rubric_.isTable = kind == "table";
    if (!rubric_.isTable && kind != "rubric") return reader.Fail("\"kind\" must be \"table\" or \"rubric\"");
    if (!reader.Unsigned("id", rubric_.id, 1, kMaximumIdentifier, true) || !reader.Text("name", rubric_.name, true))
      return false;
    reader.SetContext(RubricContext(rubric_));
    if (!rubric_.isTable) return reader.OnlyMembers(kRubricMembers);
    return reader.OnlyMembers(kTableMembers) && reader.Text("file", rubric_.fileName, true) &&
           reader.Unsigned("flags", rubric_.flags, 0, 0xFFFFFFFFu, false) &&
           reader.Unsigned("recordLength", rubric_.recordLength, 1, kMaximumRecordLength, true) &&
           reader.Array("variables", true) && reader.Array("keys", false) &&
           reader.ChildFault(frame.childFaults[ChildSlot(Place::kVariables)]) &&
           reader.ChildFault(frame.childFaults[ChildSlot(Place::kKeys)]);
  }

  static bool FinishVariable(const Frame& frame, std::size_t index, DicoVariableSpec& variable, std::string& fault) {
    MemberReader reader(frame.members, Numbered("variable", index), fault);
    if (!reader.Unsigned("id", variable.id, 1, kMaximumIdentifier, true) ||
        !reader.Text("name", variable.name, true))
      return false;
    reader.SetContext("variable \"" + variable.name + "\" (id " + std::to_string(variable.id) + ")");
    return reader.OnlyMembers(kVariableMembers) &&
           reader.Unsigned("offset", variable.offset, 0, kMaximumRecordLength - 1, true) &&
           reader.Unsigned("size", variable.size, 1, kMaximumRecordLength, true) &&
           reader.Unsigned16("count", variable.count, 1, false) &&
           reader.Integer("type", variable.type, 0, 29, true) &&
           reader.Boolean("skipped", variable.skipped, false) &&
           reader.Integer("customKey", variable.customKey, -1, 127, false);
  }

  bool FinishKey(const Frame& frame, std::size_t index, std::string& fault) {
    MemberReader reader(frame.members, Numbered("key", index), fault);
    if (!reader.Unsigned("id", key_.id, 1, kMaximumIdentifier, true) ||
        !reader.Integer("number", key_.number, 0, 118, true))
      return false;
    reader.SetContext("key " + std::to_string(key_.number) + " (id " + std::to_string(key_.id) + ")");
    return reader.OnlyMembers(kKeyMembers) && reader.Unsigned16("flags", key_.flags, 0, false) &&
           reader.Array("segments", true) && reader.ChildFault(frame.childFaults[0]);
  }

  static bool FinishSegment(const Frame& frame, std::size_t index, DicoSegmentSpec& segment, std::string& fault) {
    MemberReader reader(frame.members, Numbered("segment", index), fault);
    if (!reader.Unsigned("id", segment.id, 1, kMaximumIdentifier, true)) return false;
    reader.SetContext(Numbered("segment", index) + " (id " + std::to_string(segment.id) + ")");
    segment.attached = reader.Has("variable");
    if (segment.attached) {
      if (reader.Has("position")) return reader.Fail("has both \"position\" and \"variable\"");
      return reader.OnlyMembers(kAttachedSegmentMembers) &&
             reader.Unsigned("variable", segment.variableId, 1, kMaximumIdentifier, true) &&
             reader.Unsigned16("element", segment.element, 0, false) &&
             reader.Unsigned("size", segment.size, 1, kMaximumRecordLength, false) &&
             reader.Unsigned16("flags", segment.flags, 0, false);
    }
    return reader.OnlyMembers(kPositionalSegmentMembers) &&
           reader.Unsigned("position", segment.position, 0, kMaximumRecordLength - 1, true) &&
           reader.Unsigned("size", segment.size, 1, kMaximumRecordLength, true) &&
           reader.Unsigned16("flags", segment.flags, 0, false);
  }

  DicoModel& model_;
  // The rubric and the key being read (one of each is open at a time).
  DicoRubricSpec rubric_;
  DicoKeySpec key_;
  std::array<Frame, kMaximumNesting> frames_;
  std::size_t depth_ = 0;
  std::string fault_;
};

// The parser would take a NUL byte for the end of the text and ignore what follows; no JSON
// text holds one, so its place is a syntax fault.
bool FindNulByte(std::string_view text, std::string& error) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return false;
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < nul; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  error = "parse error at line " + std::to_string(line) + ", column " + std::to_string(nul - lineStart + 1) +
          ": a NUL byte, which no JSON text holds";
  return true;
}

}  // namespace

bool ReadDictionaryText(std::string_view text, DicoModel& model, std::string& error) {
  error.clear();
  model = DicoModel{};
  if (FindNulByte(text, error)) return false;
  DicoTextReader reader(model);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &reader);
  return reader.Result(parsed, error);
}
