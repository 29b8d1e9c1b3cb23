#include "utf8_locale.h"

#if defined(__unix__) || defined(__APPLE__)
#include <locale.h>

namespace sorvelin::readers {
namespace {

locale_t Utf8Locale() {
  // Made once and never changed, so every thread may use it.
  static const locale_t utf8 = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!made) made = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return made;
  }();
  return utf8;
}

}  // namespace

Utf8NamesScope::Utf8NamesScope() {
  if (const locale_t utf8 = Utf8Locale()) previous_ = uselocale(utf8);
}

Utf8NamesScope::~Utf8NamesScope() {
  if (previous_) uselocale(static_cast<locale_t>(previous_));
}

}  // namespace sorvelin::readers

#else
// Elsewhere libarchive hands out names through the system's wide characters.
namespace sorvelin::readers {
Utf8NamesScope::Utf8NamesScope() = default;
Utf8NamesScope::~Utf8NamesScope() = default;
}  // namespace sorvelin::readers
#endif
