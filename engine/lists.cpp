// Lists: the items of a <UL> or <OL> become lines of their own, each opened
// by a bullet or by its number; inside an item only its text is kept.
#include <string_view>

#include "stages.h"

namespace sorvelin {
namespace {

constexpr std::string_view kBullet = "\x81\x45";  // "・" in code page 932

enum class ListState { Seek, Item };

bool IsText(const ConversionState& state) {
  return state.Class == TagOther && state.Current.Kind == KindText;
}

void StartItem(ConversionState& state, bool ordered) {
  StartNewLine(state);
  if (ordered) CheckedIncrement(state.ItemNumber);
}

CodeText ItemMark(const ConversionState& state, bool ordered) {
  if (!ordered) return CodeText(kBullet);
  return AsciiCodes(NumberText(state.ItemNumber) + "  ");
}

}  // namespace

void ConvertList(ConversionState& state, ProgressSink& progress, bool ordered) {
  const TagClass end_class = ordered ? TagOrderedListEnd : TagUnorderedListEnd;
  ListState list_state = ListState::Seek;
  ReadClassifiedToken(state, progress);
  for (;;) {
    const TagClass tag = state.Class;
    const bool ends = tag == end_class || tag == TagDocumentEnd;
    switch (list_state) {
      case ListState::Seek:
        if (ends) return;
        if (tag == TagListItem) {
          StartItem(state, ordered);
          list_state = ListState::Item;
        } else if (IsText(state)) {
          AppendToLine(state, state.Current.TokenText);
          StartNewLine(state);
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
          if (empty) SetLine(state, ItemMark(state, ordered));
          AppendToLine(state, state.Current.TokenText);
        } else if (tag == TagListItem) {
          StartItem(state, ordered);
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
