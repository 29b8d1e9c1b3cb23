// A second token reader, written to be obviously right rather than fast: it
// does one plain thing after another on one character code per character
// and, unlike the engine's reader, stores the unread rest of the chunk back
// into its slot on every read. The tests
// and the reader fuzzer hold the engine's reader against it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "engine.h"

namespace sorvelin::plain {

struct PlainReader {
  std::vector<CharacterCodes> slots = std::vector<CharacterCodes>(kLineSlots);
  int LineIndex = 0;
  int LastLine = 0;
  int AbsorbedCount = 0;
  int OutLine = 0;
  TokenKind Kind = KindNone;
  CharacterCodes TokenText;
  CharacterCodes TagText;
  int Class = TagOther;

  CharacterCodes& Slot(int index) {
    if (index < 0 || index >= kLineSlots) throw RunError{kSubscriptOutOfRange};
    return slots[static_cast<size_t>(index)];
  }

  static int Int16(long long value) {
    if (value < kEngineIntMin || value > kEngineIntMax) throw RunError{kOverflow};
    return static_cast<int>(value);
  }

  // 1-based position of the first `c`, 0 when there is none.
  static long long Position(const CharacterCodes& s, char16_t c) {
    const size_t found = s.find(c);
    return found == CharacterCodes::npos ? 0 : static_cast<long long>(found) + 1;
  }

  static std::string NumberText(int value) {
    return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -static_cast<long long>(value) : value);
  }

  void ReadToken(ProgressSink& progress) {
    Kind = KindNone;
    // A used-up chunk moves the reader to the next slot.
    if (Slot(LineIndex).empty() && AbsorbedCount == 0) LineIndex = Int16(LineIndex + 1LL);
    // A used-up chunk that had absorbed the chunks after it skips them too.
    if (Slot(LineIndex).empty() && AbsorbedCount != 0) {
      LineIndex = Int16(LineIndex + AbsorbedCount + 1LL);
      AbsorbedCount = 0;
    }
    // Every read reports the output line being built.
    progress.ReportProgress("(" + NumberText(OutLine) + "行目処理中" + ")");
    // Cancel is answered right after the report.
    if (progress.IsCancelRequested()) throw RunCancelled{};
    // Past the last chunk is the end of the input.
    if (LineIndex > LastLine) {
      Kind = KindEnd;
      return;
    }
    // Text up to the first "<", or the tag from it to the first ">"; a "<"
    // without any ">" in the chunk first joins the chunks after it.
    for (;;) {
      CharacterCodes& s = Slot(LineIndex);
      const int lt = Int16(Position(s, u'<'));
      const int gt = Int16(Position(s, u'>'));
      if (lt > 0 && gt == 0) {
        Extend();
        continue;
      }
      if (lt == 0) {
        TokenText = s;
        TagText.clear();
        Kind = KindText;
        s.clear();
      } else if (lt > 1) {
        TokenText = s.substr(0, static_cast<size_t>(lt - 1));
        TagText.clear();
        Kind = KindText;
        s = s.substr(static_cast<size_t>(lt - 1));
      } else {
        TokenText.clear();
        TagText = s.substr(1, static_cast<size_t>(gt - 2));
        Kind = KindTag;
        s = s.substr(static_cast<size_t>(gt));
      }
      return;
    }
  }

  // Joins the following chunks to this one until one of them brings a ">".
  void Extend() {
    for (;;) {
      const int j = Int16(LineIndex + AbsorbedCount + 1LL);
      const CharacterCodes appended = Slot(j);
      Slot(LineIndex) += appended;
      AbsorbedCount = Int16(AbsorbedCount + 1LL);
      if (Position(appended, u'>') != 0) return;
    }
  }

  void ClassifyTag() {
    static const struct {
      std::u16string_view prefix;
      int tag_class;
    } kPrefixes[] = {
        {u"BR", 1},   {u"P", 1},      {u"TITLE", 2},   {u"/TITLE", 3},   {u"HEAD", 4},      {u"/HEAD", 5},
        {u"HR", 6},   {u"UL", 7},     {u"/UL", 8},     {u"OL", 9},       {u"/OL", 10},      {u"LI", 11},
        {u"!--", 12}, {u"TABLE", 13}, {u"/TABLE", 14}, {u"CAPTION", 15}, {u"/CAPTION", 16}, {u"TR", 17},
        {u"TD", 18},  {u"TH", 19},    {u"/TR", 20},    {u"/TD", 21},     {u"/TH", 22},      {u"/HTM", 23},
    };
    // Trimmed of ASCII spaces, a to z upper-cased.
    while (!TagText.empty() && TagText.front() == u' ') TagText.erase(0, 1);
    while (!TagText.empty() && TagText.back() == u' ') TagText.pop_back();
    for (char16_t& c : TagText) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    // The class of the first prefix that the tag text begins with.
    Class = TagOther;
    for (const auto& row : kPrefixes) {
      if (TagText.size() >= row.prefix.size() &&
          std::u16string_view(TagText).substr(0, row.prefix.size()) == row.prefix) {
        Class = row.tag_class;
        return;
      }
    }
  }
};

}  // namespace sorvelin::plain
