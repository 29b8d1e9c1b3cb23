// Where a one-page run's page comes from and where its text goes: files for
// the window and the converter, memory for ConvertBytes, and whatever a
// caller puts between (a page decoded from another encoding, standard
// input and output). Everything between the ends is the same run.
#pragma once

#include <string>
#include <string_view>

#include "engine.h"

namespace sorvelin {

// How the ends hand the run its page; each way asks for cancel before every
// block it takes.
class PageLoader {
 public:
  PageLoader(ConversionState& state, ProgressSink& progress) : state_(state), progress_(progress) {}
  // The page file at `path`, read block by block; a failed read throws the
  // run's error, a cancel RunCancelled.
  void LoadFile(const std::string& path);
  // Code page 932 bytes held in memory, which must stay until the run ends.
  void LoadBytes(std::string_view page);

 private:
  ConversionState& state_;
  ProgressSink& progress_;
};

class PageEnds {
 public:
  virtual ~PageEnds() = default;
  // Whether the output name stands for the page itself, checked right after
  // the output name's checks.
  virtual bool OutputIsSource(const std::string& source, const std::string& output) = 0;
  virtual void Load(PageLoader& loader, const std::string& source, ProgressSink& progress) = 0;
  virtual void Write(const std::string& output, const std::string& source, std::string text,
                     ProgressSink& progress) = 0;
};

RunOutcome RunConversion(ConversionState& state, RunInputs& inputs, ProgressSink& progress,
                         MessageService& messages, PageEnds& ends);

// Thrown by a Write when the output name, changed during the run, names the
// page itself: the run is rejected as for a bad name.
struct OutputIsInput {};

// The page read from its file and the text written to its file, as the
// window's run has them.
class FileEnds : public PageEnds {
 public:
  bool OutputIsSource(const std::string& source, const std::string& output) override;
  void Load(PageLoader& loader, const std::string& source, ProgressSink& progress) override;
  void Write(const std::string& output, const std::string& source, std::string text,
             ProgressSink& progress) override;
};

}  // namespace sorvelin
