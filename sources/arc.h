// ARC files (version 1), the older form of a crawl: a version block, then
// per record a line "URL IP-address Archive-date Content-type
// Archive-length" and that many bytes, the HTTP response as it came.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "sources.h"
#include "warc.h"

namespace sorvelin::readers {

// The records whose content type is HTML are read as a WARC's responses
// are; a damaged record is one failed page and reading goes on at the next
// line that is a record's line.
std::unique_ptr<PageReader> OpenArc(std::unique_ptr<ByteSource> bytes, std::string shown,
                                    const std::atomic<bool>* cancel = nullptr);

// Whether a file's name says ARC: ".arc" or ".arc.gz", in any case.
bool IsArcName(std::string_view name);

}  // namespace sorvelin::readers
