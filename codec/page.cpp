// One page in memory, decoded, converted by the engine and encoded: the
// classic form through code page 932, the modern form through UTF-8.
#include "page.h"

#include "carrying.h"

namespace sorvelin {

// The class declares page_ before carrier_, so page_ is built first, and the carrier's
// construction from page_.cp932 and page_.carried depends on that order. Swapping the two members
// would read a page that does not exist yet.
CarriedPage::CarriedPage(std::string_view bytes, InputEncoding requested, std::string_view http_charset)
    : page_(DecodePage(bytes, requested, http_charset)),
      carrier_(std::make_unique<codec::PageCarrier>(page_.cp932, std::move(page_.carried))) {}

// Defined here because page.h only forward-declares PageCarrier, and the unique_ptr needs the
// complete type to delete it.
CarriedPage::~CarriedPage() = default;

// The page keeps ownership: the pointer is good only while this CarriedPage lives.
CharacterCarrier* CarriedPage::carrier() { return carrier_.get(); }

// Call it after the engine's run, since the run can add to both the carried characters and the
// carrier's count. EncodeText counts only its own substitutions; with 1 there, 2 from decoding and
// 3 from the run, the result reports 6.
EncodedText CarriedPage::Encode(std::string_view cp932_crlf, OutputEncoding encoding, Newline newline) const {
  EncodedText encoded = EncodeText(cp932_crlf, carrier_->carried(), encoding, newline);
  encoded.substituted += page_.uncarried + carrier_->uncarried();
  return encoded;
}

namespace {

template <typename Run>
PageResult Convert(std::string_view bytes, const PageSettings& settings, std::string_view http_charset,
                   Run run_engine) {
  CarriedPage page(bytes, settings.input_encoding, http_charset);
  DecodedPage& decoded = page.decoded();
  // The engine asks for the codes of the characters that decoded references
  // name, and for the widths of carried ones; the characters it carries
  // join those of the page on the way out.
  Settings engine = settings.engine;
  // The settings are copied because this pointer refers to the local page and must not get into
  // the caller's settings.
  engine.carrier = page.carrier();
  EngineResult run = run_engine(decoded.cp932, engine);
  PageResult result;
  result.outcome = run.outcome;
  result.title = std::move(run.title);
  result.message = std::move(run.message);
  result.icon = run.icon;
  result.encoding = decoded.encoding;
  result.encoding_reason = std::move(decoded.reason);
  result.encoding_detail = std::move(decoded.detail);
  result.invalid = decoded.invalid;
  // A run that did not complete still reports its message, the encoding used and the invalid
  // count, but leaves text empty and substituted at 0.
  if (run.outcome != RunOutcome::Completed) return result;
  EncodedText encoded = page.Encode(run.text, settings.output_encoding, settings.newline);
  result.text = std::move(encoded.bytes);
  result.substituted = encoded.substituted;
  return result;
}

// No carrier is needed here, as the text stays UTF-8 up to the last step. Substitutions therefore
// come from EncodeUtf8Text alone, which counts them only when the output is code page 932.
PageResult ConvertModern(std::string_view bytes, const PageSettings& settings, ProgressSink& progress,
                         std::string_view http_charset) {
  DecodedText decoded = DecodePageText(bytes, settings.input_encoding, http_charset);
  PageResult result;
  result.encoding = decoded.encoding;
  result.encoding_reason = std::move(decoded.reason);
  result.encoding_detail = std::move(decoded.detail);
  result.invalid = decoded.invalid;
  EngineResult run = ConvertModernBytes(std::move(decoded.utf8), settings.engine, progress);
  result.outcome = run.outcome;
  result.title = std::move(run.title);
  result.message = std::move(run.message);
  result.icon = run.icon;
  if (run.outcome != RunOutcome::Completed) return result;
  EncodedText encoded = EncodeUtf8Text(std::move(run.text), settings.output_encoding, settings.newline);
  result.text = std::move(encoded.bytes);
  result.substituted = encoded.substituted;
  return result;
}

}  // namespace

PageResult ConvertPage(std::string_view bytes, const PageSettings& settings, ProgressSink& progress,
                       std::string_view http_charset) {
  if (settings.engine.modern) return ConvertModern(bytes, settings, progress, http_charset);
  return Convert(bytes, settings, http_charset, [&](std::string_view cp932, const Settings& engine) {
    return ConvertBytes(cp932, engine, progress);
  });
}

PageResult ConvertPage(std::string_view bytes, const PageSettings& settings, std::string_view http_charset) {
  if (settings.engine.modern) {
    // Nothing sets this flag: it only serves the sink that ConvertModern requires. It is declared
    // before progress so that it outlives it.
    std::atomic<bool> never{false};
    CancelFlagProgress progress(never);
    return ConvertModern(bytes, settings, progress, http_charset);
  }
  return Convert(bytes, settings, http_charset,
                 [&](std::string_view cp932, const Settings& engine) { return ConvertBytes(cp932, engine); });
}

}  // namespace sorvelin
