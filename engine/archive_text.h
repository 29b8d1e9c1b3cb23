// The text work of the archive settings, on code page 932 bytes: white space
// shown as HTML shows it, character references decoded, widths counted in
// display columns and lines broken by them. The stages call these where the
// settings ask for it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace sorvelin {

// Whether the last character of a line is a double-byte one, found from the
// end: the lead bytes before its last byte tell how the bytes pair.
bool EndsWithDoubleByte(std::string_view line);

// The bytes to append to `line` for `text`, with white space (space, tab,
// CR, LF, form feed) as HTML shows it: a run of it between two characters is
// one space, none between two double-byte characters (Japanese text broken
// across source lines joins without one) and none at the start of the line.
// White space at the end of the text is held in `pending`, so that it
// becomes a space only if a character comes after it on the same line.
std::string SpacedText(std::string_view line, std::string_view text, bool& pending);

// Text of a <PRE>, cut at its line ends: every space kept, a tab moved to
// the next multiple of 8 columns, counted from `column`, the columns the
// current line already holds.
std::vector<std::string> PreformattedLines(std::string_view text, std::size_t column);

// Decodes the character references of a text: the seven classic entities
// as they always are (any case: "&nbsp;" a space, "&copy;" "(C)"), every
// other named entity of HTML 4 and numeric references as their character.
// A character code page 932 lacks takes its code from the carrier; without
// one, or for a C0 or C1 control, a reference stays as it is written,
// except that tab, line feed, carriage return and form feed give a space, as
// does the no-break space. One scan: a decoded "&" is not read again.
std::string DecodeReferences(std::string_view text, CharacterCarrier* carrier);

// The display columns of code page 932 bytes.
std::size_t DisplayColumns(std::string_view text, const CharacterCarrier* carrier);

// A line broken into pieces of at most `columns` display columns by the
// Japanese line-breaking rules, ASCII words kept whole (see BreakLine).
std::vector<std::string_view> WrapByColumns(std::string_view line, int columns,
                                            const CharacterCarrier* carrier);

// Whether a tag's upper-cased text names the element: "SCRIPT" is named by
// "SCRIPT", "SCRIPT LANGUAGE=x" and, where spaces were removed,
// "SCRIPTLANGUAGE=x".
bool TagNames(std::string_view tag, std::string_view name);

}  // namespace sorvelin
