// The language of a converted text, as the compact language detector (CLD2)
// identifies it, with the page's own declarations as hints.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvelin {

struct LanguageGuess {
  // The most likely language's code ("ja", "en", "zh", "zh-Hant", "ko"), or
  // "un" when the text says nothing.
  std::string language = "un";
  // Up to three languages and the percentage of the text in each, the most
  // likely first.
  std::vector<std::pair<std::string, int>> languages;
};

// `hint` is a comma-separated list of codes (an HTTP Content-Language, the
// page's lang attribute), or empty.
LanguageGuess IdentifyLanguage(std::string_view utf8_text, const std::string& hint);

// The lang (or xml:lang) attribute of the page's <html> element, from its
// bytes: every encoding we read writes the markup in ASCII. Empty when none.
std::string PageLanguageAttribute(std::string_view html);

// Whether `code` is one of `wanted`, or a form of one ("zh-Hant" of "zh"),
// without regard to case.
bool LanguageListed(const std::string& code, const std::vector<std::string>& wanted);

}  // namespace sorvelin
