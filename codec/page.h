// One page in memory, the one way every form of use converts it: decoded
// into code page 932, converted by the engine, encoded out.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "codec.h"
#include "convert.h"

namespace sorvelin {

namespace codec {
class PageCarrier;
}

// A page decoded into code page 932 for a run of the engine, with the
// carrier of the characters the code page lacks, and the run's text encoded
// out with them: the classic form's way both for ConvertPage and for a
// caller that runs the engine on a page of its own (the one-page converter).
class CarriedPage {
 public:
  CarriedPage(std::string_view bytes, InputEncoding requested, std::string_view http_charset = {});
  ~CarriedPage();
  CarriedPage(const CarriedPage&) = delete;
  CarriedPage& operator=(const CarriedPage&) = delete;

  // The decoded page; its carried characters are the carrier's from here on.
  DecodedPage& decoded() { return page_; }
  const std::string& cp932() const { return page_.cp932; }
  CharacterCarrier* carrier();

  // The engine's text (code page 932, CR LF) out; `substituted` counts the
  // characters substituted on the whole way, decoding and run included.
  EncodedText Encode(std::string_view cp932_crlf, OutputEncoding encoding, Newline newline) const;

 private:
  DecodedPage page_;
  std::unique_ptr<codec::PageCarrier> carrier_;
};

struct PageSettings {
  Settings engine;
  InputEncoding input_encoding = InputEncoding::Cp932;
  OutputEncoding output_encoding = OutputEncoding::Cp932;
  Newline newline = Newline::CrLf;
};

struct PageResult {
  RunOutcome outcome = RunOutcome::Failed;
  std::string title;
  std::string message;
  MessageIcon icon = MessageIcon::None;
  std::string text;  // the output's bytes; empty unless Completed
  InputEncoding encoding = InputEncoding::Cp932;  // the one used, never Auto
  std::string encoding_reason;  // as DecodedPage::reason
  std::string encoding_detail;  // as DecodedPage::detail, for a verbose report
  std::size_t invalid = 0;      // byte sequences of the page read as U+FFFD
  // Characters written as 〓 or U+FFFD; SubstitutionWarning gives the text.
  std::size_t substituted = 0;
};

// With the classic settings (code page 932 in and out, CR LF) the text is
// the engine's, byte for byte. The encoding step throws std::runtime_error
// only when the system's iconv lacks one of the converters it names.
PageResult ConvertPage(std::string_view bytes, const PageSettings& settings, ProgressSink& progress,
                       std::string_view http_charset = {});
PageResult ConvertPage(std::string_view bytes, const PageSettings& settings,
                       std::string_view http_charset = {});

}  // namespace sorvelin
