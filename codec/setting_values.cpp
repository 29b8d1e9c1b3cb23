/*
 * Sets one field of a page's settings from a value that may be a flag, a number or a name.
 * SetSetting takes the alternative that the row's kind calls for and hands it to SetFlag,
 * SetNumber or SetName, which switch on the row's field and refuse a field they have no case for.
 * Each turns on the modern form only after its field is accepted, and none turns it off, so a
 * refused value leaves the settings as they were.
 */
#include "setting_values.h"

namespace sorvelin {
namespace {

// Null when the variant holds another type. Nothing is converted, so a bool is not taken for a
// number.
template <typename Value>
const Value* ValueOf(const SettingValue& value) {
  return std::get_if<Value>(&value);
}

bool SetFlag(PageSettings& settings, const SettingRow& row, bool on) {
  Settings& engine = settings.engine;
  switch (row.field) {
    case SettingField::Breaks: engine.breaks = on; break;
    case SettingField::Rules: engine.rules = on; break;
    // The field has the opposite sense of the flag: on stores false, off stores true.
    case SettingField::DeleteComments: engine.delete_comments = !on; break;
    case SettingField::Entities: engine.entities = on; break;
    case SettingField::Wrap: engine.wrap = on; break;
    case SettingField::Links: engine.links = on; break;
    case SettingField::Modern: break;  // only selects the form, below
    default: return false;
  }
  // An off flag leaves modern alone, so a modern form chosen by an earlier setting stays.
  if (row.selects_modern && on) engine.modern = true;
  return true;
}

bool SetNumber(PageSettings& settings, const SettingRow& row, long long number) {
  // Both bounds are allowed values. The check comes before the shift and the narrowing to int
  // below, which rely on the row's range.
  if (number < row.least || number > row.most) return false;
  switch (row.field) {
    case SettingField::MaxOutputCharacters:
      // The number counts units of 1,048,576: a value of 3 stores 3,145,728.
      settings.engine.max_output_characters = static_cast<std::size_t>(number) << 20;
      break;
    case SettingField::Width: settings.engine.width = static_cast<int>(number); break;
    default: return false;
  }
  if (row.selects_modern) settings.engine.modern = true;
  return true;
}

// The parsed value into its field; false when the name did not parse.
template <typename Value>
bool Assign(const std::optional<Value>& parsed, Value& field) {
  if (!parsed) return false;
  field = *parsed;
  return true;
}

// A field without a case leaves known false, the same result as a name that does not parse.
bool SetName(PageSettings& settings, const SettingRow& row, std::string_view name) {
  bool known = false;
  switch (row.field) {
    case SettingField::Ruby: known = Assign(RubyModeOfName(name), settings.engine.ruby); break;
    case SettingField::InputEncoding:
      known = Assign(ParseInputEncoding(name), settings.input_encoding);
      break;
    case SettingField::OutputEncoding:
      known = Assign(ParseOutputEncoding(name), settings.output_encoding);
      break;
    case SettingField::Newline: known = Assign(ParseNewline(name), settings.newline); break;
    default: break;
  }
  if (known && row.selects_modern) settings.engine.modern = true;
  return known;
}

}  // namespace

bool SetSetting(PageSettings& settings, const SettingRow& row, const SettingValue& value) {
  switch (row.kind) {
    case SettingKind::Flag: {
      const bool* on = ValueOf<bool>(value);
      return on != nullptr && SetFlag(settings, row, *on);
    }
    case SettingKind::Number: {
      const long long* number = ValueOf<long long>(value);
      return number != nullptr && SetNumber(settings, row, *number);
    }
    case SettingKind::Choice:
    case SettingKind::Encoding: {
      const std::string_view* name = ValueOf<std::string_view>(value);
      return name != nullptr && SetName(settings, row, *name);
    }
  }
  return false;
}

std::vector<std::string> SettingNames(const SettingRow& row) {
  switch (row.field) {
    case SettingField::InputEncoding: return InputEncodingNames();
    case SettingField::OutputEncoding: return OutputEncodingNames();
    case SettingField::Newline: return NewlineNames();
    default: return {row.names.begin(), row.names.end()};
  }
}

// Every field other than the two named gets the input encoding's message, so a new row with labels
// of its own needs a case here.
std::string UnknownLabelMessage(const SettingRow& row, std::string_view label) {
  switch (row.field) {
    case SettingField::OutputEncoding: return UnknownOutputEncodingMessage(label);
    case SettingField::Newline: return UnknownNewlineMessage(label);
    default: return UnknownInputEncodingMessage(label);
  }
}

}  // namespace sorvelin
