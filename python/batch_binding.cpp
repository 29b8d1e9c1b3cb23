// The driver's half of a batch whose conversions run elsewhere (on a Dask
// cluster): the pages read in order, their output names and collisions,
// the outputs written safely, the report lines and the notes, made by the
// very pieces of the command line's batch. Only the conversion itself is
// left to the caller, which hands back one Result per page.
#include "batch_binding.h"

#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "convert.h"
#include "progress.h"
#include "records.h"
#include "shard.h"
#include "sources.h"

namespace sorvelin::python {
namespace {

// Sources and origins are paths, not always UTF-8; decoded as os.fsdecode does.
py::str FsString(const std::string& bytes) {
  // Python gives back a new reference, which reinterpret_steal takes over without adding another,
  // so nothing leaks. The call needs the GIL, so callers make these strings outside their released
  // blocks.
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  // A null result means Python has already set its exception; error_already_set carries that one
  // on instead of making a new one.
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// The reverse of OutcomeName, found by trying the outcomes one after another, so the spelling of
// the names is kept in one place.
PageOutcome ParsePageOutcome(const std::string& name) {
  for (PageOutcome outcome : {PageOutcome::Completed, PageOutcome::Failed, PageOutcome::Rejected,
                              PageOutcome::Cancelled, PageOutcome::Skipped})
    if (name == OutcomeName(outcome)) return outcome;
  // An unknown name counts as a failure, so Finish takes no text from a result whose outcome it
  // does not understand.
  return PageOutcome::Failed;
}

// Of a page's bytes the records need only the start: the title and the
// lang attribute are there.
constexpr std::size_t kRecordHead = std::size_t{1} << 16;

// What the driver keeps of a page while its conversion runs elsewhere. The page's full bytes are
// not among it: NextBatch hands them to the caller, and only `head` stays behind for the record.
struct Job {
  std::string origin;
  std::string output;
  PageRecord record;             // with a record format
  std::string head;              // the page's first bytes, for the record
  std::string content_language;  // the HTTP header's, for the record
};

// Pages are known by a sequence number drawn from found_. An admitted page waits in jobs_, moves
// to settled_ when its result, failure or cancellation arrives, and leaves through Reports in
// number order, however the results came in.
class Driver {
 public:
  Driver(std::vector<std::string> sources, const std::string& output_folder, const std::string& report,
         bool verbose, OutputEncoding output_encoding, RecordFormat format, const std::string& settings)
      : sources_(std::move(sources)),
        admission_(output_folder, sources_, report),
        writer_(output_folder),
        verbose_(verbose),
        output_encoding_(output_encoding),
        format_(format) {
    // Left null for plain text. The other methods test this pointer, not format_, to tell whether
    // a page becomes a record or an output file.
    if (format_ != RecordFormat::Text) records_ = std::make_unique<RecordWriter>(format_, output_folder, settings);
  }

  // The next pages to convert as (sequence, bytes, http_charset bytes, url bytes), at most
  // `max_pages` of them and, past the first, `max_bytes` together; pages
  // that need no conversion (unreadable, colliding) are settled on the way.
  // An empty list when everything read was settled; None at the end.
  py::object NextBatch(std::size_t max_pages, std::size_t max_bytes) {
    // Tested only on entry: the call that uses up the last source still returns its list, perhaps
    // an empty one, and the call after it returns None. A caller must not take an empty list for
    // the end.
    if (source_index_ >= sources_.size()) return py::none();
    std::vector<std::pair<std::size_t, SourcePage>> admitted;
    {
      // Reading and admitting pages can take long, so other Python threads may run meanwhile.
      // Nothing inside this block, Admit and Settle included, may touch a Python object.
      py::gil_scoped_release release;
      std::size_t bytes = 0;
      SourcePage page;
      // A max_pages of 0 counts as 1, or the call could return empty lists for ever. The byte
      // total is compared before the next page is read: with max_bytes 100 and pages of 60 bytes,
      // the second is still taken at 60 and the loop stops at 120. One page larger than the whole
      // bound still gets through, alone.
      while (admitted.size() < std::max<std::size_t>(1, max_pages) && source_index_ < sources_.size() &&
             (admitted.empty() || bytes < max_bytes)) {
        // The reader outlives the call, so a source cut off by a full batch goes on from its next
        // page in the following one.
        if (!reader_) reader_ = OpenPageSource(sources_[source_index_]);
        if (!reader_->Next(page)) {
          const std::string error = reader_->Error();
          // A source that breaks off gets a sequence number of its own, so its failure is reported
          // after the pages already read from it and before those of the next source.
          if (!error.empty()) Settle(found_++, SourceFailed(sources_[source_index_], error));
          reader_.reset();
          ++source_index_;
          continue;
        }
        // The number is drawn before admission, so a page that is turned away still has its place
        // in the report; a number never settled would hold up Reports at that point.
        const std::size_t sequence = found_++;
        if (Admit(sequence, page, sources_[source_index_])) {
          // Only admitted pages count towards max_bytes; one that Admit settled sends nothing to
          // the caller.
          bytes += page.bytes.size();
          admitted.emplace_back(sequence, std::move(page));
          // The page's strings have been moved out, so the next read starts from a fresh one and
          // not from whatever the move left behind.
          page = SourcePage{};
        }
      }
    }
    // The GIL is held again from here on, as building the tuples and bytes objects requires.
    py::list jobs;
    for (auto& [sequence, page] : admitted)
      jobs.append(py::make_tuple(sequence, py::bytes(page.bytes), py::bytes(page.http_charset), py::bytes(page.url)));
    return jobs;
  }

  // The results of the pages `sequences`, in the same order: each completed
  // text is written, and every page gets its report.
  void Finish(const std::vector<std::size_t>& sequences, const py::list& results) {
    // Checked before any job is taken, so a list of the wrong length leaves all the pages waiting.
    if (py::len(results) != sequences.size())
      throw py::value_error("expected one result for each of the " + std::to_string(sequences.size()) + " pages");
    struct Write {
      std::size_t sequence;
      PageReport report;
      // Points into the result's Python bytes object, so large texts are not copied. `results` has
      // to stay alive and unchanged until the second loop is done.
      std::string_view text;
    };
    // The work is split in two passes: the first reads Python objects and needs the GIL, the
    // second writes files and does without it. This list carries everything from one to the other.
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
      // For any other outcome the view stays empty, whatever text the result carried.
      if (write.report.outcome == PageOutcome::Completed) write.text = result.text;
      if (records_) {
        write.report.record = std::move(job.record);
        if (write.report.outcome == PageOutcome::Completed) {
          // Works on the record moved in just above, together with the start of the page kept at
          // admission, since the full page bytes are no longer here.
          DescribeRecord(write.report.record, job.head, job.content_language, write.report.encoding, write.text,
                         true);
          // The record needs its own copy: the report may wait in settled_ for an earlier page
          // long after the caller has dropped the results.
          write.report.record.text = std::string(write.text);
        }
        // Comes last for each page, once the record has its text, and is done for pages that did
        // not complete as well.
        PrepareRecord(format_, write.report);
      }
      writes.push_back(std::move(write));
    }
    {
      py::gil_scoped_release release;
      NullProgress progress;
      for (Write& write : writes) {
        // With records nothing is written here; Reports does that in page order. Otherwise the
        // writer must get the report first, because Settle on the next line moves it away.
        if (!records_) writer_.Write(write.report, write.text, progress);
        Settle(write.sequence, std::move(write.report));
      }
    }
  }

  // Pages that could not be converted at all (their task failed on the cluster).
  void Fail(const std::vector<std::size_t>& sequences, const std::string& message) {
    // Settles the pages without any result object. Nothing goes to the writer, and the same
    // message stands in each page's report.
    for (std::size_t sequence : sequences) {
      Job job = TakeJob(sequence);
      PageReport report;
      report.source = std::move(job.origin);
      report.output = std::move(job.output);
      report.outcome = PageOutcome::Failed;
      report.message = message;
      report.record = std::move(job.record);
      Settle(sequence, std::move(report));
    }
  }

  // Every page read and not yet settled is cancelled; no more are read.
  void Cancel() {
    // The strings are moved out of the jobs while they are still in the map, which is why the map
    // is emptied only after the loop. Reports settled earlier keep their outcomes.
    for (auto& [sequence, job] : jobs_) {
      PageReport report;
      report.source = std::move(job.origin);
      report.output = std::move(job.output);
      report.record = std::move(job.record);
      MarkCancelled(report);
      settled_.emplace(sequence, std::move(report));
    }
    // From now on a late Finish or Fail for one of these pages raises in TakeJob, so it cannot add
    // a second report.
    jobs_.clear();
    reader_.reset();
    // Makes NextBatch answer None. found_ stays as it is, so Reports can still hand out the
    // cancelled pages.
    source_index_ = sources_.size();
  }

  // The pages that are due, in page order, each as its report line (UTF-8
  // bytes) and the lines that the command line tells on standard error for
  // it: (line, [note, ...]).
  py::list Reports() {
    py::list reports;
    // Stops at the first gap. With 0, 1 and 3 settled it hands out 0 and 1 and leaves emitted_ at
    // 2; page 3 waits until 2 is settled. The lookup is made afresh each time because the erase
    // below ends the life of the iterator.
    for (auto it = settled_.find(emitted_); it != settled_.end(); it = settled_.find(emitted_)) {
      PageReport& report = it->second;
      // Writing here and not in Finish gives the records file the page order, even when results
      // come back out of order.
      if (records_) records_->Write(report);
      counts_.Count(report.outcome);
      py::list notes;
      // A record's text is UTF-8 whatever the output encoding says.
      for (const std::string& note :
           PageNotes(report, verbose_, records_ ? OutputEncoding::Utf8 : output_encoding_))
        notes.append(FsString(note));
      // The line goes out without a line break added, unlike in _failed_reports. It must be built
      // before the erase below, which destroys the report.
      reports.append(py::make_tuple(py::bytes(ReportLine(report)), std::move(notes)));
      settled_.erase(it);
      ++emitted_;
    }
    // Comes before the return, so the records are flushed by the time the caller sees their report
    // lines.
    if (records_) records_->Flush();
    return reports;
  }

  // Ends the records' last file: why it could not be written whole, or "".
  std::string CloseRecords() {
    // Without a record format there is nothing to close, and that gives the same empty string as a
    // successful close. The error is asked for only after Close has returned false.
    if (!records_ || records_->Close()) return {};
    return records_->Error();
  }

  // Counts the reports handed out by Reports, not the pages converted; pages settled behind a gap
  // are not in it yet.
  std::size_t Done() const { return emitted_; }
  // Counts the sequence numbers given out, so a source that failed adds one although it is not a
  // page. Done never exceeds it.
  std::size_t Found() const { return found_; }
  // Covers what Reports has handed out so far, so it is complete only after the last reports have
  // been fetched.
  std::string Summary() const { return SummaryLine(counts_); }
  // Four numbers, without the skipped count that CountsTuple adds as a fifth; the two tuples are
  // not interchangeable.
  py::tuple Counts() const {
    return py::make_tuple(counts_.completed, counts_.failed, counts_.rejected, counts_.cancelled);
  }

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
    // This local reference ends with the function while the view lives on. The Result must
    // therefore hold this very bytes object; one built anew at each access would be gone before
    // the text is written.
    const py::object text = result.attr("text");
    // A text that is not a bytes object, such as None, leaves the view empty and raises nothing.
    if (PyBytes_Check(text.ptr()))
      view.text = {PyBytes_AS_STRING(text.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(text.ptr()))};
    return view;
  }

  // True means the page now waits in jobs_ and must be sent to convert; false means its report is
  // already settled. It runs without the GIL and leaves the page untouched, since NextBatch still
  // has to hand its bytes over.
  bool Admit(std::size_t sequence, const SourcePage& page, const std::string& source) {
    PageReport report;
    if (records_) {
      // Records take no output names, as in the command line's batch.
      report.record = RecordOf(page, source);
      // Set by hand on this path because admission_, which fills the report for text outputs, is
      // not asked.
      report.source = page.origin;
      if (!page.error.empty()) {
        report.outcome = PageOutcome::Failed;
        report.message = page.error;
        Settle(sequence, std::move(report));
        return false;
      }
      // Keeps at most 65536 bytes: a page of 200000 bytes leaves its first 65536 here, a shorter
      // one is kept whole. That bounds the memory held for each page out for conversion.
      jobs_.emplace(sequence, Job{page.origin, {}, std::move(report.record), page.bytes.substr(0, kRecordHead),
                                  page.content_language});
      return true;
    }
    // Admission fills the report as it decides: a refused page is settled with it as it stands,
    // and an admitted one passes its output name on to the job.
    if (!admission_.Admit(page, report)) {
      Settle(sequence, std::move(report));
      return false;
    }
    jobs_.emplace(sequence, Job{page.origin, std::move(report.output), {}, {}, {}});
    return true;
  }

  // Removes the job as it returns it, so a page can be answered once. A number never given out,
  // already answered or cancelled raises a ValueError.
  Job TakeJob(std::size_t sequence) {
    const auto it = jobs_.find(sequence);
    if (it == jobs_.end()) throw py::value_error("page " + std::to_string(sequence) + " is not waiting for a result");
    Job job = std::move(it->second);
    jobs_.erase(it);
    return job;
  }

  // If the number already has a report, emplace keeps the earlier one and drops this.
  void Settle(std::size_t sequence, PageReport report) { settled_.emplace(sequence, std::move(report)); }

  // Must stay declared before admission_: members are built in this order, and the constructor
  // gives admission_ the already filled sources_, not its moved-from parameter.
  std::vector<std::string> sources_;
  PageAdmission admission_;
  OutputWriter writer_;
  bool verbose_;
  OutputEncoding output_encoding_;
  RecordFormat format_;
  std::unique_ptr<RecordWriter> records_;  // with a record format
  std::size_t source_index_ = 0;
  // Null between sources; NextBatch opens the next one when it finds it so.
  std::unique_ptr<PageReader> reader_;
  // Also the next sequence number to give out.
  std::size_t found_ = 0;
  // Also the number of the next report due.
  std::size_t emitted_ = 0;
  std::map<std::size_t, Job> jobs_;                     // pages sent to convert
  std::map<std::size_t, PageReport> settled_;           // reports not yet handed out
  BatchCounts counts_;
};

// Copies the bytes out of Python, which needs the GIL. The strings can then be used in blocks that
// have released it.
std::vector<std::string> ToStrings(const std::vector<py::bytes>& values) {
  return {values.begin(), values.end()};
}

// The pages' names packed into one bytes object, each page as its name's
// length, its name, its origin's length, its origin and a byte 1 when it
// can be read: tens of thousands of pages travel from a worker and back in
// a blink, where as many Python objects would cost seconds.
void PackNumber(std::string& out, std::size_t number) {
  // A fixed eight bytes, the lowest first: 300 is 0x12C and becomes 2C 01 followed by six zero
  // bytes. UnpackPageNames reads the same order.
  for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>((number >> shift) & 0xFF);
}

// Lengths stand in front of the strings, so names may hold any byte, zero included. The name
// "a.htm" with the origin "in/a.htm" and its flag takes 8 + 5 + 8 + 8 + 1 = 30 bytes.
py::bytes PackPageNames(const std::vector<PageName>& pages) {
  std::string packed;
  for (const PageName& page : pages) {
    PackNumber(packed, page.name.size());
    packed += page.name;
    PackNumber(packed, page.origin.size());
    packed += page.origin;
    packed += page.readable ? '\1' : '\0';
  }
  return py::bytes(packed);
}

// Reads what PackPageNames wrote and raises a ValueError where the bytes end inside a page. Empty
// input gives an empty list.
std::vector<PageName> UnpackPageNames(const py::bytes& bytes) {
  const std::string packed(bytes);
  std::vector<PageName> pages;
  std::size_t at = 0;
  const auto number = [&]() -> std::size_t {
    // `at` never passes the end, so this subtraction cannot wrap round.
    if (packed.size() - at < 8) throw py::value_error("the packed page names are cut short");
    std::size_t value = 0;
    // The cast to unsigned char matters: where char is signed, a byte such as 0xE9 would otherwise
    // turn negative and set all the higher bits of the value.
    for (int i = 0; i < 8; ++i) value |= std::size_t{static_cast<unsigned char>(packed[at + i])} << (8 * i);
    at += 8;
    return value;
  };
  const auto text = [&]() {
    const std::size_t size = number();
    // The length is compared with what is left, not added to `at`, since a huge damaged length
    // could overflow the sum and slip past the check.
    if (packed.size() - at < size) throw py::value_error("the packed page names are cut short");
    std::string value = packed.substr(at, size);
    at += size;
    return value;
  };
  while (at < packed.size()) {
    PageName& page = pages.emplace_back();
    page.name = text();
    page.origin = text();
    // The flag byte needs its own check, because an origin may end exactly where the input does.
    if (at == packed.size()) throw py::value_error("the packed page names are cut short");
    page.readable = packed[at++] != 0;
  }
  return pages;
}

// The order is what Python callers unpack, and it matches the arguments of _summary.
py::tuple CountsTuple(const BatchCounts& counts) {
  return py::make_tuple(counts.completed, counts.failed, counts.rejected, counts.cancelled, counts.skipped);
}

// One shard converted on a worker: run() converts it without the GIL, and
// cancel(), from another thread, stops it as a stop signal stops a batch.
class Shard {
 public:
  explicit Shard(ShardOptions options) : options_(std::move(options)) {}

  py::tuple Run() {
    // Declared outside the released block, so that it is still there when the GIL is back and its
    // parts become Python objects.
    ShardResult result;
    {
      py::gil_scoped_release release;
      // Cancel can reach the flag during this call only because the GIL is released; otherwise the
      // other Python thread would have to wait for the end of the run.
      result = RunShard(options_, cancel_);
    }
    py::list notes;
    for (const std::string& note : result.notes) notes.append(FsString(note));
    py::list outputs;
    for (const std::string& output : result.outputs) outputs.append(py::bytes(output));
    return py::make_tuple(CountsTuple(result.counts), py::bytes(result.report), std::move(notes), std::move(outputs),
                          FsString(EscapeControls(result.records_error)));
  }

  // Nothing sets the flag back: a shard cancelled before Run starts with the flag raised, and
  // cancelling twice changes nothing.
  void Cancel() { cancel_ = true; }

 private:
  ShardOptions options_;
  // Atomic because one thread sets it while RunShard reads it in another, with no GIL between
  // them.
  std::atomic<bool> cancel_{false};
};

}  // namespace

void RegisterBatch(py::module_& module) {
  py::class_<Driver>(module, "_Batch",
                     "The driver's half of a batch converted elsewhere; used by sorvelin.distributed.")
      .def(py::init([](const std::vector<py::bytes>& sources, const py::bytes& output_folder, const py::bytes& report,
                       bool verbose, std::string_view output_encoding, std::string_view format,
                       const std::string& settings) {
             // Both names are parsed before the Driver is built, so an unknown one raises a
             // ValueError before the driver's writers exist. Paths come in as bytes because they
             // need not be valid UTF-8.
             const auto encoding = ParseOutputEncoding(output_encoding);
             if (!encoding) throw py::value_error(UnknownOutputEncodingMessage(output_encoding));
             const auto record_format = ParseRecordFormat(format);
             if (!record_format) throw py::value_error("the format is text, jsonl or wet, not " + std::string(format));
             return std::make_unique<Driver>(ToStrings(sources), std::string(output_folder), std::string(report),
                                             verbose, *encoding, *record_format, settings);
           }),
           py::arg("sources"), py::arg("output_folder"), py::kw_only(), py::arg("report") = py::bytes(),
           py::arg("verbose") = false, py::arg("output_encoding") = "cp932", py::arg("format") = "text",
           py::arg("settings") = "")
      .def("next_batch", &Driver::NextBatch, py::arg("max_pages"), py::arg("max_bytes"))
      .def("finish", &Driver::Finish, py::arg("sequences"), py::arg("results"))
      .def("fail", &Driver::Fail, py::arg("sequences"), py::arg("message"))
      .def("cancel", &Driver::Cancel)
      .def("reports", &Driver::Reports)
      .def("close_records", &Driver::CloseRecords)
      .def("summary", &Driver::Summary)
      .def("counts", &Driver::Counts)
      .def_property_readonly("done", &Driver::Done)
      .def_property_readonly("found", &Driver::Found);

  py::class_<ShardNames>(module, "_ShardNames",
                         "The names of a run's pages settled shard by shard; used by sorvelin.distributed.")
      .def(py::init([](const py::bytes& output_folder, const std::vector<py::bytes>& sources, const py::bytes& report) {
             return std::make_unique<ShardNames>(std::string(output_folder), ToStrings(sources), std::string(report));
           }),
           py::arg("output_folder"), py::arg("sources"), py::arg("report"))
      .def(
          "settle",
          [](ShardNames& names, std::size_t shard, const py::bytes& pages) {
            // Each entry is a pair of bytes, the shape that _Shard expects in its `taken`
            // argument.
            py::list taken;
            for (const auto& [output, by] : names.Settle(shard, UnpackPageNames(pages)))
              taken.append(py::make_tuple(py::bytes(output), py::bytes(by)));
            return taken;
          },
          py::arg("shard"), py::arg("pages"));

  py::class_<Shard>(module, "_Shard", "One shard converted on a worker; used by sorvelin.distributed.")
      .def(py::init([](const py::bytes& source, bool part, std::size_t first, std::size_t count,
                       const py::bytes& output_folder, const py::bytes& report, const std::vector<py::bytes>& sources,
                       const py::list& taken, const py::dict& settings, std::string_view format,
                       const std::string& settings_text, const py::bytes& records_folder,
                       const std::string& records_rejected, unsigned jobs, std::size_t max_memory, bool verbose) {
             // Everything is copied out of the Python arguments here, while the GIL is held; Run
             // later reads the options without it.
             ShardOptions options;
             options.source = source;
             options.part = part;
             options.first = first;
             options.count = count;
             options.all_sources = ToStrings(sources);
             options.records_folder = records_folder;
             options.settings_text = settings_text;
             options.records_rejected = records_rejected;
             options.verbose = verbose;
             const auto record_format = ParseRecordFormat(format);
             if (!record_format) throw py::value_error("the format is text, jsonl or wet, not " + std::string(format));
             BatchOptions& batch = options.batch;
             batch.settings = SettingsOf(settings);
             batch.output_folder = output_folder;
             batch.report = report;
             batch.jobs = jobs;
             batch.max_memory = max_memory;
             batch.format = *record_format;
             for (py::handle item : taken) {
               // Each item must really be a tuple of two: reinterpret_borrow takes it for one
               // without checking or converting it.
               const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
               batch.taken.emplace_back(pair[0].cast<std::string>(), pair[1].cast<std::string>());
             }
             return std::make_unique<Shard>(std::move(options));
           }),
           py::arg("source"), py::kw_only(), py::arg("part"), py::arg("first"), py::arg("count"),
           py::arg("output_folder"), py::arg("report"), py::arg("sources"), py::arg("taken"), py::arg("settings"),
           py::arg("format"), py::arg("settings_text"), py::arg("records_folder"), py::arg("records_rejected"),
           py::arg("jobs"), py::arg("max_memory"), py::arg("verbose"))
      .def("run", &Shard::Run)
      .def("cancel", &Shard::Cancel);

  module.def(
      "_split_folder",
      [](const py::bytes& folder, std::size_t part_pages, bool names) {
        std::vector<FolderPart> parts;
        {
          // The path is copied before the GIL is released, as reading the bytes object needs it.
          // The order of these two lines matters.
          const std::string path(folder);
          py::gil_scoped_release release;
          parts = SplitFolder(path, part_pages, names);
        }
        // The pages of each part travel as one packed bytes object, which _ShardNames.settle and
        // _failed_reports can unpack.
        py::list tuples;
        for (const FolderPart& part : parts)
          tuples.append(
              py::make_tuple(part.first, part.count, part.fingerprint, PackPageNames(part.pages), part.found));
        return tuples;
      },
      py::arg("folder"), py::arg("part_pages"), py::arg("names"),
      "_split_folder(folder, part_pages, names)\n--\n\nThe folder's parts: (first, count, fingerprint, pages, found).");
  module.def(
      "_list_pages",
      [](const py::bytes& source) {
        std::vector<PageName> pages;
        {
          const std::string path(source);
          py::gil_scoped_release release;
          // Runs without the GIL, so the path above is a C++ copy and the packing below waits
          // until the GIL is held again.
          pages = ListPages(path);
        }
        return PackPageNames(pages);
      },
      py::arg("source"), "_list_pages(source)\n--\n\nThe source's pages as (name, origin, readable).");
  module.def(
      "_file_digests",
      [](const std::vector<py::bytes>& paths) {
        std::vector<std::string> digests;
        {
          std::vector<std::string> files = ToStrings(paths);
          py::gil_scoped_release release;
          digests = FileDigests(files);
        }
        py::list found;
        // An empty digest becomes None. The cast to py::object gives both branches of the
        // conditional a common type.
        for (const std::string& digest : digests) found.append(digest.empty() ? py::object(py::none()) : py::str(digest));
        return found;
      },
      py::arg("paths"), "_file_digests(paths)\n--\n\nThe SHA-256 of each file in hex, None where unreadable.");
  module.def(
      "_shard_file_name",
      [](const py::bytes& source, std::string_view format) {
        const auto record_format = ParseRecordFormat(format);
        if (!record_format) throw py::value_error("the format is jsonl or wet, not " + std::string(format));
        return py::bytes(ShardFileName(std::string(source), *record_format));
      },
      py::arg("source"), py::arg("format"),
      "_shard_file_name(source, format)\n--\n\nThe name of the source's file in a folder of shards.");
  module.def(
      "_summary",
      [](std::size_t completed, std::size_t failed, std::size_t rejected, std::size_t cancelled, std::size_t skipped) {
        // Filled by name, so a different order of the fields in BatchCounts could not mix up the
        // numbers.
        BatchCounts counts;
        counts.completed = completed;
        counts.failed = failed;
        counts.rejected = rejected;
        counts.cancelled = cancelled;
        counts.skipped = skipped;
        return SummaryLine(counts);
      },
      py::arg("completed"), py::arg("failed"), py::arg("rejected"), py::arg("cancelled"), py::arg("skipped"),
      "_summary(completed, failed, rejected, cancelled, skipped)\n--\n\nThe batch's summary line.");
  module.def(
      "_failed_reports",
      [](const py::bytes& pages, const py::bytes& output_folder, const py::bytes& source, const std::string& message) {
        // The pages of a shard that could not be converted on the cluster:
        // each one failed with the reason, or the source itself when its
        // pages are not known.
        std::vector<PageReport> reports;
        PageAdmission admission(output_folder);
        // With no packed pages there is a single report, for the source itself; unpacking the
        // empty bytes then gives the loop below nothing to do.
        if (PyBytes_GET_SIZE(pages.ptr()) == 0) reports.push_back(SourceFailed(std::string(source), message));
        for (const PageName& name : UnpackPageNames(pages)) {
          SourcePage page;
          page.name = name.name;
          page.origin = name.origin;
          PageReport& report = reports.emplace_back();
          // Pages pass through admission again to get their output names. One that is refused
          // keeps the report admission gave it, and only the admitted ones take the shard's
          // message.
          if (admission.Admit(page, report)) {
            report.outcome = PageOutcome::Failed;
            report.message = message;
          }
        }
        std::string lines;
        py::list notes;
        BatchCounts counts;
        for (const PageReport& report : reports) {
          // Each line gets its line break here, so the result can be appended to a report as it
          // is, and no reports at all give empty bytes.
          lines += ReportLine(report) + "\n";
          counts.Count(report.outcome);
          for (const std::string& note : PageNotes(report, false, OutputEncoding::Utf8)) notes.append(FsString(note));
        }
        return py::make_tuple(py::bytes(lines), std::move(notes), CountsTuple(counts));
      },
      py::arg("pages"), py::arg("output_folder"), py::arg("source"), py::arg("message"),
      "_failed_reports(pages, output_folder, source, message)\n--\n\nThe report lines of a shard that failed.");
  module.def(
      "_report_problem",
      [](const py::bytes& report, const std::vector<py::bytes>& sources) {
        return FsString(EscapeControls(ReportPathProblem(std::string(report), ToStrings(sources))));
      },
      py::arg("report"), py::arg("sources"),
      "_report_problem(report, sources)\n--\n\nWhy the report cannot be written there, or ''.");
  module.def(
      "_warcinfo_settings", [](const py::dict& settings) { return WarcinfoSettings(SettingsOf(settings), {}); },
      py::arg("settings"), "_warcinfo_settings(settings)\n--\n\nThe settings as a WET file's warcinfo names them.");
  // The bytes may be a path that is not UTF-8, so the result goes through FsString and not through
  // the plain string conversion, which would raise on it.
  module.def("_escape_controls", [](const py::bytes& text) { return FsString(EscapeControls(std::string(text))); },
             py::arg("text"), "_escape_controls(text)\n--\n\nThe text with its control bytes as %XX.");
  module.def("_progress_text", &ProgressText, py::arg("done"), py::arg("found"), py::arg("all_found"),
             py::arg("seconds"), "_progress_text(done, found, all_found, seconds)\n--\n\nThe batch's progress line.");
}

}  // namespace sorvelin::python
