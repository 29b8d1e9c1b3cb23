// A ruby's parts as the tree reads them (bases, readings, the brackets of
// <RP>, the annotations of <RTC>) and the text it is written as in each
// notation. The tree inserts that text as one run that no line divides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings.h"
#include "tokens.h"

namespace sorvelin::modern {

class RubyText {
 public:
  bool Open() const { return open_; }
  void Begin();
  // A start or end tag of RB, RT, RTC or RP inside the ruby.
  void Tag(modern::Tag tag, bool start);
  // Text of the ruby, its references decoded; white space collapses.
  void AddText(std::string_view text);
  // The ruby as written in `mode`; `previous` is the character the text has
  // right before it (0 for none), which the notation's bar depends on. The
  // ruby is closed. The notation repeats a base for each further reading,
  // so a hostile page could make it huge: writing stops a little past
  // `most_bytes`, where the run fails anyway.
  std::string End(RubyMode mode, char32_t previous, std::size_t most_bytes);

 private:
  enum class Part { Base, Rb, Rt, Rtc, Rp };
  struct Pair {
    std::string base;
    std::vector<std::string> readings;
  };
  std::string& Target();

  bool open_ = false;
  Part part_ = Part::Base;
  bool in_rtc_ = false;
  std::string loose_;               // base text outside any RB, not yet paired
  std::vector<Pair> pairs_;         // in order
  std::size_t next_unread_ = 0;     // the first pair an RT has not annotated yet
  std::vector<std::string> annotations_;  // one per RTC, over the whole ruby
  std::vector<std::string> brackets_;     // the texts of its RPs
  std::string rp_;
  bool space_ = false;  // white space since the last character
};

// Whether the notation counts the character as a kanji: a Han ideograph or
// one of 々 〆 〇 ヶ, which the notation's ruby takes as part of a kanji run.
bool IsRubyKanji(char32_t c);

}  // namespace sorvelin::modern
