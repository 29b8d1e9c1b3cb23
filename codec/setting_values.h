// A setting's value, checked against its row of the table of settings and
// set in the page's settings: the one place where the command line, the
// Python module and the Dask runner set a setting.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "page.h"
#include "settings.h"

namespace sorvelin {

// A flag's keyword value, a whole number, or a name or label.
using SettingValue = std::variant<bool, long long, std::string_view>;

// Sets the row's field from a value of its kind; false, and nothing set,
// for a number outside the row's range, a name that is not one of its
// names, or a value of another kind. A value of a row that selects the
// modern form selects it, a flag only when true.
bool SetSetting(PageSettings& settings, const SettingRow& row, const SettingValue& value);

// The names a Choice or Encoding row takes, in the order a help text lists
// them (the encodings also take aliases); none for the other kinds.
std::vector<std::string> SettingNames(const SettingRow& row);

// The message for a label that an Encoding row does not take, naming those
// it does: `unknown newline "cr" (use crlf, lf)`.
std::string UnknownLabelMessage(const SettingRow& row, std::string_view label);

}  // namespace sorvelin
