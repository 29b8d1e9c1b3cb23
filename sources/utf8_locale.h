// libarchive converts entry names into the calling thread's locale; while one
// of these lives, that locale's characters are UTF-8, so every name comes out
// as UTF-8 whatever locale the program runs in.
#pragma once

namespace sorvelin::readers {

class Utf8NamesScope {
 public:
  Utf8NamesScope();
  ~Utf8NamesScope();
  Utf8NamesScope(const Utf8NamesScope&) = delete;
  Utf8NamesScope& operator=(const Utf8NamesScope&) = delete;

 private:
  void* previous_ = nullptr;
};

}  // namespace sorvelin::readers
