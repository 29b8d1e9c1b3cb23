// Ruby as the tree reads it: <RB> bases paired in order with the <RT>s that
// follow them, text outside <RB> a base of its own, several <RT>s in a row
// readings of one base, and <RTC> an annotation of the whole ruby.
#include "ruby.h"

#include <algorithm>
#include <utility>

namespace sorvelin::modern {
namespace {

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A base with any kana or kanji in it takes full-width brackets.
bool IsJapanese(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x20000 && c <= 0x3FFFF) ||
         c == 0x3005 || c == 0x3006 || c == 0x3007;
}

template <typename Test>
bool AnyCharacter(std::string_view text, Test test) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, size] = CharacterAt(text, at);
    if (test(c)) return true;
    at += size;
  }
  return false;
}

char32_t LastCharacter(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return CharacterAt(text, at).first;
}

// The notation's note for a reading beside the first: "［＃「base」の左に「reading」のルビ］".
void AppendLeftRuby(std::string& out, std::string_view base, std::string_view reading) {
  out += "［＃「";
  out += base;
  out += "」の左に「";
  out += reading;
  out += "」のルビ］";
}

}  // namespace

bool IsRubyKanji(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF) || c == U'々' || c == U'〆' || c == U'〇' || c == U'ヶ';
}

void RubyText::Begin() {
  *this = RubyText{};
  open_ = true;
}

std::string& RubyText::Target() {
  switch (part_) {
    case Part::Base: return loose_;
    case Part::Rb: return pairs_.back().base;
    case Part::Rt: return in_rtc_ ? annotations_.back() : pairs_[std::min(next_unread_, pairs_.size()) - 1].readings.back();
    case Part::Rtc: return annotations_.back();
    case Part::Rp: return rp_;
  }
  return loose_;
}

void RubyText::Tag(modern::Tag tag, bool start) {
  if (part_ == Part::Rp) {
    brackets_.push_back(std::move(rp_));
    rp_.clear();
  }
  space_ = false;
  if (!start) {
    if (tag == modern::Tag::Rtc) in_rtc_ = false;
    part_ = in_rtc_ ? Part::Rtc : Part::Base;
    return;
  }
  switch (tag) {
    case modern::Tag::Rb:
      if (!loose_.empty()) pairs_.push_back(Pair{std::exchange(loose_, {}), {}});
      pairs_.push_back(Pair{});
      in_rtc_ = false;
      part_ = Part::Rb;
      return;
    case modern::Tag::Rt:
      if (in_rtc_) {
        part_ = Part::Rt;
        return;
      }
      if (!loose_.empty()) {
        pairs_.push_back(Pair{std::exchange(loose_, {}), {}});
        next_unread_ = pairs_.size() - 1;
      }
      if (next_unread_ < pairs_.size()) {
        ++next_unread_;
      } else if (pairs_.empty()) {
        pairs_.push_back(Pair{});
        next_unread_ = 1;
      }
      // Past the last base, a reading is one more of that base's.
      pairs_[next_unread_ - 1].readings.emplace_back();
      part_ = Part::Rt;
      return;
    case modern::Tag::Rtc:
      if (!loose_.empty()) pairs_.push_back(Pair{std::exchange(loose_, {}), {}});
      annotations_.emplace_back();
      in_rtc_ = true;
      part_ = Part::Rtc;
      return;
    case modern::Tag::Rp:
      part_ = Part::Rp;
      return;
    default:
      return;
  }
}

void RubyText::AddText(std::string_view text) {
  std::string& to = Target();
  for (const char c : text) {
    if (IsSpace(c)) {
      space_ = !to.empty();
      continue;
    }
    if (space_) to.push_back(' ');
    space_ = false;
    to.push_back(c);
  }
}

std::string RubyText::End(RubyMode mode, char32_t previous, std::size_t most_bytes) {
  if (part_ == Part::Rp) brackets_.push_back(std::move(rp_));
  if (!loose_.empty()) pairs_.push_back(Pair{std::move(loose_), {}});
  open_ = false;
  std::string bases;
  for (const Pair& pair : pairs_) bases += pair.base;
  std::string out;
  switch (mode) {
    case RubyMode::Base:
      out = bases;
      break;
    case RubyMode::Reading:
      for (const Pair& pair : pairs_) {
        const auto reading = std::find_if(pair.readings.begin(), pair.readings.end(),
                                          [](const std::string& r) { return !r.empty(); });
        out += reading != pair.readings.end() ? *reading : pair.base;
      }
      break;
    case RubyMode::Paren: {
      // The page's own <RP> brackets where it gives both, so they are never doubled.
      const bool japanese = AnyCharacter(bases, IsJapanese);
      std::string open = japanese ? "（" : "(";
      std::string close = japanese ? "）" : ")";
      if (brackets_.size() >= 2 && !brackets_[0].empty() && !brackets_[1].empty()) {
        open = brackets_[0];
        close = brackets_[1];
      }
      auto bracketed = [&](const std::string& text) {
        if (!text.empty()) out += open + text + close;
      };
      for (const Pair& pair : pairs_) {
        out += pair.base;
        for (const std::string& reading : pair.readings) bracketed(reading);
      }
      for (const std::string& annotation : annotations_) bracketed(annotation);
      break;
    }
    case RubyMode::Aozora:
      for (const Pair& pair : pairs_) {
        const auto first = std::find_if(pair.readings.begin(), pair.readings.end(),
                                        [](const std::string& r) { return !r.empty(); });
        if (first == pair.readings.end()) {
          out += pair.base;
          continue;
        }
        if (pair.base.empty()) {
          // A reading with no base would be taken as the ruby of the kanji before it.
          out += "（" + *first + "）";
          continue;
        }
        // The notation's ruby covers the run of kanji before 《: the bar marks
        // where the base starts when that run would reach further back, or
        // when the base is not all kanji.
        const char32_t before = out.empty() ? previous : LastCharacter(out);
        const bool all_kanji = !AnyCharacter(pair.base, [](char32_t c) { return !IsRubyKanji(c); });
        if (!all_kanji || IsRubyKanji(before)) out += "｜";
        out += pair.base + "《" + *first + "》";
        for (auto other = first + 1; other != pair.readings.end() && out.size() <= most_bytes; ++other) {
          if (!other->empty()) AppendLeftRuby(out, pair.base, *other);
        }
      }
      for (const std::string& annotation : annotations_) {
        if (out.size() > most_bytes) break;
        if (!annotation.empty()) AppendLeftRuby(out, bases, annotation);
      }
      break;
  }
  *this = RubyText{};
  return out;
}

}  // namespace sorvelin::modern
