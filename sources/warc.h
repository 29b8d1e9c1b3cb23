// WARC files record by record: the response records whose HTTP Content-Type
// is HTML are pages, their bodies with the transfer and content codings
// undone.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sources.h"

namespace sorvelin::readers {

// A stream of bytes: Read gives up to `size` bytes, 0 at the end, -1 on an
// error that Error() describes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual long Read(char* buffer, size_t size) = 0;
  virtual std::string Error() const = 0;
};

std::unique_ptr<PageReader> OpenWarc(std::unique_ptr<ByteSource> bytes, std::string shown);

// A chunked HTTP body decoded; false when the chunks are damaged.
bool DecodeChunked(std::string_view body, std::string& out);

// A gzip body decompressed; false with `error` set when it is damaged.
bool Gunzip(std::string_view compressed, std::string& out, std::string& error);

}  // namespace sorvelin::readers
