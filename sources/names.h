// How a page's place in its source becomes a relative output name: UTF-8,
// "/"-separated, never leaving the output folder, the last extension removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvelin::names {

// A page is a name ending in ".htm" or ".html", in any case.
bool IsPageName(std::string_view name);

// The path with the last extension of its last component removed
// ("a/b.HTM" -> "a/b"); a leading dot does not start an extension, and a
// name of dots before its extension ("...htm") keeps it.
std::string WithoutExtension(std::string_view path);

// A path inside a folder or an archive as a relative output path: "\" is a
// separator too (archives made on Windows), empty and "." components are
// dropped, ".." and bytes that are not UTF-8 or are control characters are
// escaped as %XX, so the result stays inside the output folder.
std::string RelativePath(std::string_view path);

// A name whose charset is not known (an archive name that is not valid
// code page 932): every byte from 0x80 up escaped as %XX, the rest as it is,
// for RelativePath to make a path of.
std::string EscapeHighBytes(std::string_view raw);

// "<host>/<path>" for an http(s) or other "scheme://" URI: the path and query
// percent-decoded, "index" after a path ending in "/", and every character
// that a file name cannot hold on common systems escaped as %XX ("%" too, so
// that different URIs keep different names). Nullopt without "://" or host.
std::optional<std::string> UriPath(std::string_view uri);

}  // namespace sorvelin::names
