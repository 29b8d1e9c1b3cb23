// Language identification over CLD2, on the text the batch converted.
#include "language.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <algorithm>

namespace sorvelin {
namespace {

// CLD2 reads about 60 MB of Japanese text a second, slower than the
// conversion makes it: a long text is read as a few pieces from its start,
// middle and end, which settle its likeliest language and still see a page
// that changes language part way.
constexpr std::size_t kSamples = 3;
constexpr std::size_t kSampleBytes = 768;
// The lang attribute sits in the first tag; a page's head is not searched
// further.
constexpr std::size_t kScannedMarkup = std::size_t{1} << 14;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

// The value of attribute `name` in the tag text `tag`, or nothing.
bool AttributeValue(std::string_view tag, std::string_view name, std::string& value) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const char before = at == 0 ? ' ' : tag[at - 1];
    if (before != ' ' && before != '\t' && before != '\n' && before != '\r') continue;
    std::size_t i = at + name.size();
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
    if (i >= tag.size()) return false;
    const char quote = tag[i] == '"' || tag[i] == '\'' ? tag[i] : '\0';
    if (quote) ++i;
    std::size_t end = i;
    while (end < tag.size() && (quote ? tag[end] != quote : tag[end] != ' ' && tag[end] != '>')) ++end;
    value = std::string(tag.substr(i, end - i));
    return true;
  }
  return false;
}

// Only the letters, digits, "-" and "," of a hint reach CLD2.
std::string CleanHint(std::string_view hint) {
  std::string out;
  for (const char c : hint) {
    const char l = LowerAscii(c);
    if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '-' || l == ',') out += l;
  }
  return out;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The whole of a short text; of a long one, kSamples pieces spread over it,
// each cut at characters' starts (the texts are the encoder's own UTF-8, so
// only a cut could make them invalid).
std::string Sample(std::string_view text) {
  if (text.size() <= kSamples * kSampleBytes) return std::string(text);
  std::string sample;
  const std::size_t step = (text.size() - kSampleBytes) / (kSamples - 1);
  for (std::size_t i = 0; i < kSamples; ++i) {
    std::size_t begin = i * step;
    std::size_t end = std::min(begin + kSampleBytes, text.size());
    while (begin < end && IsContinuation(text[begin])) ++begin;
    while (end < text.size() && end > begin && IsContinuation(text[end])) --end;
    sample.append(text.substr(begin, end - begin));
    sample += '\n';
  }
  return sample;
}

}  // namespace

std::string PageLanguageAttribute(std::string_view html) {
  const std::string head = Lower(html.substr(0, kScannedMarkup));
  for (std::size_t at = head.find("<html"); at != std::string::npos; at = head.find("<html", at + 1)) {
    const char after = at + 5 < head.size() ? head[at + 5] : '>';
    if (after != ' ' && after != '\t' && after != '\n' && after != '\r' && after != '>') continue;
    const std::size_t close = head.find('>', at);
    const std::string_view tag = std::string_view(head).substr(at, close == std::string::npos ? close : close - at);
    std::string value;
    if (AttributeValue(tag, "lang", value) || AttributeValue(tag, "xml:lang", value)) return CleanHint(value);
    return {};
  }
  return {};
}

LanguageGuess IdentifyLanguage(std::string_view utf8_text, const std::string& hint) {
  const std::string cleaned = CleanHint(hint);
  CLD2::CLDHints hints{cleaned.empty() ? nullptr : cleaned.c_str(), nullptr, CLD2::UNKNOWN_ENCODING,
                       CLD2::UNKNOWN_LANGUAGE};
  CLD2::Language language3[3];
  int percent3[3] = {};
  double scores3[3] = {};
  int text_bytes = 0;
  bool reliable = false;
  const std::string scanned = Sample(utf8_text);
  // Best effort: a short page still gets its likeliest language rather
  // than none.
  const CLD2::Language top =
      CLD2::ExtDetectLanguageSummary(scanned.data(), static_cast<int>(scanned.size()), true, &hints,
                                     CLD2::kCLDFlagBestEffort, language3, percent3, scores3, nullptr, &text_bytes,
                                     &reliable);
  LanguageGuess guess;
  guess.language = CLD2::LanguageCode(top);
  for (int i = 0; i < 3; ++i) {
    if (language3[i] == CLD2::UNKNOWN_LANGUAGE || percent3[i] <= 0) continue;
    guess.languages.emplace_back(CLD2::LanguageCode(language3[i]), percent3[i]);
  }
  return guess;
}

bool LanguageListed(const std::string& code, const std::vector<std::string>& wanted) {
  const std::string lower = Lower(code);
  for (const std::string& entry : wanted) {
    const std::string listed = Lower(entry);
    if (lower == listed || (lower.size() > listed.size() && lower.compare(0, listed.size(), listed) == 0 &&
                            lower[listed.size()] == '-'))
      return true;
  }
  return false;
}

}  // namespace sorvelin
