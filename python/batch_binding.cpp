// The driver's half of a batch whose conversions run elsewhere (on a Dask
// cluster): the pages read in order, their output names and collisions,
// the outputs written safely and the report lines, exactly as the batch of
// the command line makes them. Only the conversion itself is left to the
// caller, which hands back one Result per page.
#include "batch_binding.h"

#include <pybind11/stl.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch.h"
#include "files.h"
#include "progress.h"
#include "sources.h"

namespace sorvelin::python {
namespace {

namespace fs = std::filesystem;

// As the batch's own: the run's messages for the ends that the conversion
// does not reach itself.
constexpr const char* kCancelledMessage = "テキストファイルの作成が中止されました。";
constexpr const char* kDeviceUnavailableMessage = "デバイスが用意されていません。";
constexpr const char* kFailedMessage =
    "テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。";

class NeverCancel : public ProgressSink {
 public:
  void ShowProgress() override {}
  void ReportProgress(const std::string&) override {}
  bool IsCancelRequested() override { return false; }
  void HideProgress() override {}
};

// As the batch's own last guard: a name never climbs out of the output folder.
bool IsSafeName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  for (const fs::path& part : fs::path(name))
    if (part == "." || part == ".." || part.empty()) return false;
  return true;
}

// Sources and origins are paths, not always UTF-8; decoded as os.fsdecode does.
py::str FsString(const std::string& bytes) {
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

PageOutcome ParsePageOutcome(const std::string& name) {
  for (PageOutcome outcome : {PageOutcome::Completed, PageOutcome::Failed, PageOutcome::Rejected,
                              PageOutcome::Cancelled})
    if (name == OutcomeName(outcome)) return outcome;
  return PageOutcome::Failed;
}

struct Job {
  std::string origin;
  std::string output;
};

class Driver {
 public:
  Driver(std::vector<std::string> sources, std::string output_folder)
      : sources_(std::move(sources)), output_folder_(std::move(output_folder)) {}

  // The next pages to convert as (sequence, bytes, http_charset bytes), at most
  // `max_pages` of them and, past the first, `max_bytes` together; pages
  // that need no conversion (unreadable, colliding) are settled on the way.
  // An empty list when everything read was settled; None at the end.
  py::object NextBatch(std::size_t max_pages, std::size_t max_bytes) {
    if (source_index_ >= sources_.size()) return py::none();
    std::vector<std::pair<std::size_t, SourcePage>> admitted;
    {
      py::gil_scoped_release release;
      std::size_t bytes = 0;
      SourcePage page;
      while (admitted.size() < std::max<std::size_t>(1, max_pages) && source_index_ < sources_.size() &&
             (admitted.empty() || bytes < max_bytes)) {
        if (!reader_) reader_ = OpenPageSource(sources_[source_index_]);
        if (!reader_->Next(page)) {
          const std::string error = reader_->Error();
          if (!error.empty()) {
            PageReport report;
            report.source = sources_[source_index_];
            report.outcome = PageOutcome::Failed;
            report.message = error;
            Settle(found_++, std::move(report));
          }
          reader_.reset();
          ++source_index_;
          continue;
        }
        const std::size_t sequence = found_++;
        if (Admit(sequence, page)) {
          bytes += page.bytes.size();
          admitted.emplace_back(sequence, std::move(page));
          page = SourcePage{};
        }
      }
    }
    py::list jobs;
    for (auto& [sequence, page] : admitted)
      jobs.append(py::make_tuple(sequence, py::bytes(page.bytes), py::bytes(page.http_charset)));
    return jobs;
  }

  // The results of the pages `sequences`, in the same order: each completed
  // text is written, and every page gets its report.
  void Finish(const std::vector<std::size_t>& sequences, const py::list& results) {
    if (py::len(results) != sequences.size())
      throw py::value_error("expected one result for each of the " + std::to_string(sequences.size()) + " pages");
    struct Write {
      std::size_t sequence;
      PageReport report;
      std::string_view text;
    };
    std::vector<Write> writes;
    writes.reserve(sequences.size());
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      const ResultView result = ViewResult(results[i]);
      Job job = TakeJob(sequences[i]);
      Write write{sequences[i], {}, {}};
      write.report.source = std::move(job.origin);
      write.report.output = std::move(job.output);
      write.report.outcome = ParsePageOutcome(result.outcome);
      write.report.message = result.message;
      write.report.encoding = result.encoding;
      write.report.encoding_reason = result.encoding_reason;
      write.report.substituted = result.substituted;
      if (write.report.outcome == PageOutcome::Completed) write.text = result.text;
      writes.push_back(std::move(write));
    }
    {
      py::gil_scoped_release release;
      NeverCancel progress;
      for (Write& write : writes) {
        if (write.report.outcome == PageOutcome::Completed) {
          std::error_code ec;
          fs::create_directories(fs::path(write.report.output).parent_path(), ec);
          const int written = WriteOutputFile(write.report.output, write.text, progress);
          if (written != kFileDone) {
            write.report.outcome = written == kFileCancelled ? PageOutcome::Cancelled : PageOutcome::Failed;
            write.report.message = written == kFileCancelled          ? kCancelledMessage
                                   : written == kDeviceUnavailable ? kDeviceUnavailableMessage
                                                                     : kFailedMessage;
          }
        }
        Settle(write.sequence, std::move(write.report));
      }
    }
  }

  // Pages that could not be converted at all (their task failed on the cluster).
  void Fail(const std::vector<std::size_t>& sequences, const std::string& message) {
    for (std::size_t sequence : sequences) {
      Job job = TakeJob(sequence);
      PageReport report;
      report.source = std::move(job.origin);
      report.output = std::move(job.output);
      report.outcome = PageOutcome::Failed;
      report.message = message;
      Settle(sequence, std::move(report));
    }
  }

  // Every page read and not yet settled is cancelled; no more are read.
  void Cancel() {
    for (auto& [sequence, job] : jobs_) {
      PageReport report;
      report.source = std::move(job.origin);
      report.output = std::move(job.output);
      report.outcome = PageOutcome::Cancelled;
      report.message = kCancelledMessage;
      settled_.emplace(sequence, std::move(report));
    }
    jobs_.clear();
    reader_.reset();
    source_index_ = sources_.size();
  }

  // The pages that are due, in page order, each as its report line (UTF-8
  // bytes) and the fields that the command line tells on standard error:
  // (line, source, outcome, message, encoding, encoding_reason, substituted).
  py::list Reports() {
    py::list reports;
    for (auto it = settled_.find(emitted_); it != settled_.end(); it = settled_.find(emitted_)) {
      const PageReport& report = it->second;
      Count(report.outcome);
      reports.append(py::make_tuple(py::bytes(ReportLine(report)), FsString(report.source),
                                    std::string(OutcomeName(report.outcome)), FsString(report.message),
                                    report.encoding, report.encoding_reason, report.substituted));
      settled_.erase(it);
      ++emitted_;
    }
    return reports;
  }

  std::size_t Done() const { return emitted_; }
  std::size_t Found() const { return found_; }
  std::string Summary() const { return SummaryLine(counts_); }
  py::tuple Counts() const { return py::make_tuple(counts_.completed, counts_.failed, counts_.rejected, counts_.cancelled); }

 private:
  struct ResultView {
    std::string outcome;
    std::string message;
    std::string encoding;
    std::string encoding_reason;
    std::size_t substituted = 0;
    std::string_view text;
  };

  // A Result as the workers send it back; its text stays in its bytes object,
  // which the caller's list keeps alive.
  static ResultView ViewResult(py::handle result) {
    ResultView view;
    view.outcome = py::str(result.attr("outcome"));
    view.message = py::str(result.attr("message"));
    view.encoding = py::str(result.attr("encoding"));
    view.encoding_reason = py::str(result.attr("encoding_reason"));
    view.substituted = result.attr("substituted").cast<std::size_t>();
    const py::object text = result.attr("text");
    if (PyBytes_Check(text.ptr()))
      view.text = {PyBytes_AS_STRING(text.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(text.ptr()))};
    return view;
  }

  // As the batch admits a page: a read error or an unusable name fails it,
  // a name already taken rejects it, any other is converted.
  bool Admit(std::size_t sequence, const SourcePage& page) {
    PageReport report;
    report.source = page.origin;
    if (!page.error.empty()) {
      report.message = page.error;
      Settle(sequence, std::move(report));
      return false;
    }
    if (!IsSafeName(page.name)) {
      report.message = "no output name can be made for this page";
      Settle(sequence, std::move(report));
      return false;
    }
    std::string output = (fs::path(output_folder_) / (page.name + ".txt")).string();
    const auto [taken, fresh] = taken_.emplace(page.name, page.origin);
    if (!fresh) {
      report.output = std::move(output);
      report.outcome = PageOutcome::Rejected;
      report.message = "the output name is taken by " + taken->second;
      Settle(sequence, std::move(report));
      return false;
    }
    jobs_.emplace(sequence, Job{page.origin, std::move(output)});
    return true;
  }

  Job TakeJob(std::size_t sequence) {
    const auto it = jobs_.find(sequence);
    if (it == jobs_.end()) throw py::value_error("page " + std::to_string(sequence) + " is not waiting for a result");
    Job job = std::move(it->second);
    jobs_.erase(it);
    return job;
  }

  void Settle(std::size_t sequence, PageReport report) { settled_.emplace(sequence, std::move(report)); }

  void Count(PageOutcome outcome) {
    switch (outcome) {
      case PageOutcome::Completed: ++counts_.completed; break;
      case PageOutcome::Failed: ++counts_.failed; break;
      case PageOutcome::Rejected: ++counts_.rejected; break;
      case PageOutcome::Cancelled: ++counts_.cancelled; break;
    }
  }

  std::vector<std::string> sources_;
  std::string output_folder_;
  std::size_t source_index_ = 0;
  std::unique_ptr<PageReader> reader_;
  std::size_t found_ = 0;
  std::size_t emitted_ = 0;
  std::unordered_map<std::string, std::string> taken_;  // output name -> first page's origin
  std::map<std::size_t, Job> jobs_;                     // pages sent to convert
  std::map<std::size_t, PageReport> settled_;           // reports not yet handed out
  BatchCounts counts_;
};

std::vector<std::string> ToStrings(const std::vector<py::bytes>& values) {
  return {values.begin(), values.end()};
}

}  // namespace

void RegisterBatch(py::module_& module) {
  py::class_<Driver>(module, "_Batch",
                     "The driver's half of a batch converted elsewhere; used by sorvelin.distributed.")
      .def(py::init([](const std::vector<py::bytes>& sources, const py::bytes& output_folder) {
             return std::make_unique<Driver>(ToStrings(sources), std::string(output_folder));
           }),
           py::arg("sources"), py::arg("output_folder"))
      .def("next_batch", &Driver::NextBatch, py::arg("max_pages"), py::arg("max_bytes"))
      .def("finish", &Driver::Finish, py::arg("sequences"), py::arg("results"))
      .def("fail", &Driver::Fail, py::arg("sequences"), py::arg("message"))
      .def("cancel", &Driver::Cancel)
      .def("reports", &Driver::Reports)
      .def("summary", &Driver::Summary)
      .def("counts", &Driver::Counts)
      .def_property_readonly("done", &Driver::Done)
      .def_property_readonly("found", &Driver::Found);

  module.def(
      "_substitution_warning",
      [](std::size_t count, std::string_view output_encoding) {
        const auto encoding = ParseOutputEncoding(output_encoding);
        if (!encoding) throw py::value_error(UnknownOutputEncodingMessage(output_encoding));
        return SubstitutionWarning(count, *encoding);
      },
      py::arg("count"), py::arg("output_encoding"),
      "_substitution_warning(count, output_encoding)\n--\n\nThe batch's warning for substituted characters.");
  module.def("_progress_text", &ProgressText, py::arg("done"), py::arg("found"), py::arg("all_found"),
             py::arg("seconds"), "_progress_text(done, found, all_found, seconds)\n--\n\nThe batch's progress line.");
}

}  // namespace sorvelin::python
