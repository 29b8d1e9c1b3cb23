// Lists: the items of a <UL> or <OL> become lines of their own, each opened
// by a bullet or by its number; inside an item only its text is kept.
#include <string>
#include <string_view>
#include <vector>

#include "stages.h"

namespace sorvelin {
namespace {

constexpr std::string_view kBullet = "\x81\x45";  // "・" in code page 932
// With implied ends a nested list's items stand this much further in.
constexpr std::string_view kNestedIndent = "  ";

enum class ListState { Seek, Item };

// A list nested in an item, read with implied ends: its kind and its
// current item's number.
struct NestedList {
  bool ordered;
  EngineInt number;
};

bool IsText(const ConversionState& state) {
  return state.Class == TagOther && state.Current.Kind == KindText;
}

bool IsListEnd(TagClass tag) { return tag == TagUnorderedListEnd || tag == TagOrderedListEnd; }

void StartItem(ConversionState& state, bool ordered, std::vector<NestedList>& nested) {
  StartNewLine(state);
  if (!nested.empty()) {
    if (nested.back().ordered) nested.back().number = CheckedCount(state, nested.back().number + 1LL);
  } else if (ordered) {
    state.ItemNumber = CheckedCount(state, state.ItemNumber + 1LL);
  }
}

CodeText ItemMark(const ConversionState& state, bool ordered, const std::vector<NestedList>& nested) {
  if (nested.empty()) {
    if (!ordered) return CodeText(kBullet);
    return AsciiCodes(NumberText(state.ItemNumber) + "  ");
  }
  CodeText mark;
  for (std::size_t level = 0; level < nested.size(); ++level) mark += kNestedIndent;
  if (!nested.back().ordered) return mark + CodeText(kBullet);
  return mark + AsciiCodes(NumberText(nested.back().number) + "  ");
}

}  // namespace

void ConvertList(ConversionState& state, ProgressSink& progress, bool ordered) {
  const TagClass end_class = ordered ? TagOrderedListEnd : TagUnorderedListEnd;
  const bool implied = state.Options.Archive.implied_ends;
  ListState list_state = ListState::Seek;
  std::vector<NestedList> nested;
  ReadClassifiedToken(state, progress);
  for (;;) {
    const TagClass tag = state.Class;
    if (implied) {
      // A page that ends inside a list ends the list there; the end of a
      // nested list ends that list only, and the end of the list ends its
      // last item's line.
      if (state.Current.Kind == KindEnd) return;
      if (tag == TagUnorderedList || tag == TagOrderedList) {
        nested.push_back({tag == TagOrderedList, 0});
        ReadClassifiedToken(state, progress);
        continue;
      }
      if (IsListEnd(tag) && !nested.empty()) {
        nested.pop_back();
        ReadClassifiedToken(state, progress);
        continue;
      }
      if (IsListEnd(tag) || tag == TagDocumentEnd) {
        if (!CurrentLine(state).empty()) StartNewLine(state);
        return;
      }
    }
    const bool ends = tag == end_class || tag == TagDocumentEnd;
    switch (list_state) {
      case ListState::Seek:
        if (ends) return;
        if (tag == TagListItem) {
          StartItem(state, ordered, nested);
          list_state = ListState::Item;
        } else if (IsText(state)) {
          const std::string shown = ShownText(state, CurrentLine(state), state.Current.TokenText);
          // White space alone between the tags of a list is no text.
          if (!shown.empty() || !state.Options.Archive.keep_spaces) {
            AppendToLine(state, shown);
            StartNewLine(state);
          }
        } else if (tag == TagBreak) {
          // Before the first item a break starts a line even when breaks
          // are switched off.
          StartNewLine(state);
        }
        break;
      case ListState::Item: {
        // The line is looked up for every token, so an item line past the
        // last slot fails the run even when no text comes for it.
        const bool empty = CurrentLine(state).empty();
        if (IsText(state)) {
          const std::string shown = ShownText(state, CurrentLine(state), state.Current.TokenText);
          if (empty && !shown.empty()) SetLine(state, ItemMark(state, ordered, nested));
          if (empty && shown.empty() && !state.Options.Archive.keep_spaces) {
            SetLine(state, ItemMark(state, ordered, nested));
          }
          AppendToLine(state, shown);
        } else if (tag == TagListItem) {
          StartItem(state, ordered, nested);
        } else if (ends) {
          return;
        }
        break;
      }
    }
    ReadClassifiedToken(state, progress);
  }
}

}  // namespace sorvelin
