// The converter's command line, parsed into what a run needs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "page.h"
#include "records.h"

namespace sorvelin::cli {

struct Options {
  PageSettings settings;   // the five flags, the bound and the encodings
  bool quiet = false;
  bool verbose = false;
  // Whether an option of the encodings was given: only then does the page go
  // through the encoding step on its way in and out.
  bool encodings_given = false;
  bool batch = false;
  std::string output_folder;  // -o, with --batch
  unsigned jobs = 0;          // -j, with --batch; 0 is one per core
  std::string report;         // --report, with --batch; "-" is standard output
  std::size_t max_memory = 0;  // --max-memory in bytes, with --batch; 0: from the machine
  RecordFormat format = RecordFormat::Text;  // --format; -o then names where the records go
  std::vector<std::string> languages;        // --languages, the codes kept
  std::vector<std::string> names;  // INPUT OUTPUT, or the SOURCEs of a batch
};

// What the command line asks for: a run with these options, or the end of
// the program with a status after printing help, the version or a usage
// error (already printed when this returns).
struct Parsed {
  std::optional<Options> options;
  int status = 0;
};

Parsed ParseCommandLine(int argc, char** argv);

// Prints "sorvelin-convert: PROBLEM" and where to find the usage on standard error;
// the exit status of bad usage.
int UsageError(const std::string& problem);

}  // namespace sorvelin::cli
