// One page in memory, decoded, converted by the engine and encoded.
#include "page.h"

namespace sorvelin {
namespace {

// Carries a page through decoding, the engine and encoding, and gathers what each step reports
// into one result. Both ConvertPage overloads come here and differ only in whether the engine call
// they pass in takes a progress sink.
template <typename Run>
PageResult Convert(std::string_view bytes, const PageSettings& settings, std::string_view http_charset,
                   Run run_engine) {
  DecodedPage decoded = DecodePage(bytes, settings.input_encoding, http_charset);
  EngineResult run = run_engine(decoded.cp932);
  PageResult result;
  result.outcome = run.outcome;
  result.title = std::move(run.title);
  result.message = std::move(run.message);
  result.icon = run.icon;
  result.encoding = decoded.encoding;
  result.encoding_reason = std::move(decoded.reason);
  result.encoding_detail = std::move(decoded.detail);
  result.invalid = decoded.invalid;
  // The decoding details are already filled in, so a failed run still reports the encoding used,
  // while the text stays empty.
  if (run.outcome != RunOutcome::Completed) return result;
  EncodedText encoded = EncodeText(run.text, decoded.carried, settings.output_encoding, settings.newline);
  result.text = std::move(encoded.bytes);
  // EncodeText is not given decoded.uncarried, so that count is added here: 2 from encoding and 1
  // from decoding make 3.
  result.substituted = encoded.substituted + decoded.uncarried;
  return result;
}

}  // namespace

PageResult ConvertPage(std::string_view bytes, const PageSettings& settings, ProgressSink& progress,
                       std::string_view http_charset) {
  return Convert(bytes, settings, http_charset,
                 [&](std::string_view cp932) { return ConvertBytes(cp932, settings.engine, progress); });
}

PageResult ConvertPage(std::string_view bytes, const PageSettings& settings, std::string_view http_charset) {
  return Convert(bytes, settings, http_charset,
                 [&](std::string_view cp932) { return ConvertBytes(cp932, settings.engine); });
}

}  // namespace sorvelin
