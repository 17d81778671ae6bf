// Writing the dictionary file's text (WriteDictionaryText of DicoFileFormat.h); reading is
// DicoTextReader.cpp.
#include "platform/dictionary/DicoFileFormat.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "platform/dictionary/Windows1252.h"

namespace {

// Written files keep a reading order (kind, id, name, ...); read files may use any order.
using OrderedJson = nlohmann::ordered_json;

// Writes either variable and element or position, never both, so the members present tell which
// sort of segment it is.
OrderedJson SegmentJson(const DicoSegmentSpec& segment) {
  OrderedJson json = OrderedJson::object();
  json["id"] = segment.id;
  if (segment.attached) {
    json["variable"] = segment.variableId;
    json["element"] = segment.element;
  } else {
    json["position"] = segment.position;
  }
  // Size is left out only for an attached segment whose size is 0, where it would mean the
  // variable's own size; a positional segment states it in every case.
  if (!segment.attached || segment.size != 0) json["size"] = segment.size;
  json["flags"] = segment.flags;
  return json;
}

OrderedJson KeyJson(const DicoKeySpec& key) {
  OrderedJson segments = OrderedJson::array();
  for (const auto& segment : key.segments) segments.push_back(SegmentJson(segment));
  // Each inner pair begins with a string, which makes nlohmann build an object here and not an
  // array of arrays.
  return OrderedJson{{"id", key.id},
                     {"number", key.number},
                     {"flags", key.flags},
                     {"segments", std::move(segments)}};
}

// Names are converted because dump throws on text that is not valid UTF-8. A customKey of -1 is
// written like any other value.
OrderedJson VariableJson(const DicoVariableSpec& variable) {
  return OrderedJson{{"id", variable.id},           {"name", Windows1252ToUtf8(variable.name)},
                     {"offset", variable.offset},   {"size", variable.size},
                     {"count", variable.count},     {"type", variable.type},
                     {"skipped", variable.skipped}, {"customKey", variable.customKey}};
}

OrderedJson RubricJson(const DicoRubricSpec& rubric) {
  OrderedJson json = OrderedJson::object();
  json["kind"] = rubric.isTable ? "table" : "rubric";
  json["id"] = rubric.id;
  json["name"] = Windows1252ToUtf8(rubric.name);
  // A plain rubric ends here with kind, id and name; the members below belong to tables.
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

// DictionaryTextOf reads this text back before it is saved, so a member added or renamed here must
// be accepted by ReadDictionaryText as well, or saving fails.
std::string WriteDictionaryText(const DicoModel& model) {
  OrderedJson rubrics = OrderedJson::array();
  for (const auto& rubric : model.rubrics) rubrics.push_back(RubricJson(rubric));
  const OrderedJson document{{"format", kDictionaryFormatName},
                             {"version", kDictionaryFormatVersion},
                             {"rubrics", std::move(rubrics)}};
  return document.dump(2) + "\n";
}
