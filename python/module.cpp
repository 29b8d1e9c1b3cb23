// sorvelin._sorvelin: the engine in-process for Python. One page goes the
// one way every form of use converts it (ConvertPage); the GIL is released
// while it converts, so threads convert in parallel. Arguments are checked
// here, with messages that name the argument, rather than left to pybind11's
// generic "incompatible function arguments".
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "codec.h"
#include "page.h"
#include "sources.h"
#if SORVELIN_PYTHON_BATCH
#include "batch_binding.h"
#endif

namespace py = pybind11;

namespace {

using namespace sorvelin;

// Names and paths come from the file system or from archives and need not be
// valid UTF-8; they are decoded as os.fsdecode does, so they round-trip.
py::str FsString(const std::string& bytes) {
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// A str back into those bytes, as os.fsencode does.
PyObject* FsBytes(py::handle text) {
  PyObject* bytes = PyUnicode_EncodeFSDefault(text.ptr());
  if (bytes == nullptr) throw py::error_already_set();
  return bytes;
}

std::string TypeName(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

bool CheckBool(py::handle value, const char* name) {
  if (value.ptr() == Py_True) return true;
  if (value.ptr() == Py_False) return false;
  throw py::type_error(std::string(name) + " must be True or False, not " + TypeName(value));
}

std::string_view CheckLabel(py::handle value, const char* name) {
  if (!PyUnicode_Check(value.ptr()))
    throw py::type_error(std::string(name) + " must be a str, not " + TypeName(value));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (data == nullptr) throw py::error_already_set();
  return {data, static_cast<std::size_t>(size)};
}

// The conversion's result as Python sees it; text is None unless completed.
struct Result {
  RunOutcome outcome = RunOutcome::Failed;
  std::string title;
  std::string message;
  py::object text = py::none();
  std::string encoding;
  std::string encoding_reason;
  std::string encoding_detail;
  std::size_t invalid = 0;
  std::size_t substituted = 0;
  py::list warnings;
};

std::string Repr(const Result& result) {
  std::string text = "<sorvelin.Result ";
  text += OutcomeName(result.outcome);
  if (!result.text.is_none()) text += ", " + std::to_string(py::len(result.text)) + " bytes";
  text += ", encoding " + result.encoding + " (" + result.encoding_reason + ")";
  if (result.substituted != 0) text += ", " + std::to_string(result.substituted) + " substituted";
  text += ": " + result.title + ": " + result.message + ">";
  return text;
}

RunOutcome ParseOutcome(const std::string& name) {
  for (RunOutcome outcome : {RunOutcome::Completed, RunOutcome::Failed, RunOutcome::Rejected, RunOutcome::Cancelled})
    if (name == OutcomeName(outcome)) return outcome;
  throw py::value_error("unknown outcome '" + name + "'");
}

// The modern form's keyword arguments: archive=True selects it, as does
// each of the six that were once parts of it, a width, a ruby notation and links.
struct ModernArguments {
  py::handle archive, keep_spaces, skip_scripts, all_entities, implied_ends, no_limits, display_width, width, ruby,
      links;
};

void SetModernSettings(const ModernArguments& a, Settings& settings) {
  // Every flag is checked, so that a mistyped value is told.
  bool modern = false;
  for (const auto& [value, name] : {std::pair{a.archive, "archive"}, {a.keep_spaces, "keep_spaces"},
                                    {a.skip_scripts, "skip_scripts"}, {a.all_entities, "all_entities"},
                                    {a.implied_ends, "implied_ends"}, {a.no_limits, "no_limits"},
                                    {a.display_width, "display_width"}})
    modern = CheckBool(value, name) || modern;
  if (!a.width.is_none()) {
    constexpr long long kMostWidth = 10000;
    int overflow = 0;
    const long long width = PyLong_Check(a.width.ptr()) && !PyBool_Check(a.width.ptr())
                                ? PyLong_AsLongLongAndOverflow(a.width.ptr(), &overflow)
                                : -1;
    if (!PyLong_Check(a.width.ptr()) || PyBool_Check(a.width.ptr()))
      throw py::type_error("width must be an int (display columns) or None, not " + TypeName(a.width));
    if (overflow != 0 || width < 0 || width > kMostWidth)
      throw py::value_error("width must be a whole number of columns from 0 to " + std::to_string(kMostWidth) +
                            ", not " + py::repr(a.width).cast<std::string>());
    settings.width = static_cast<int>(width);
    modern = true;
  }
  if (!a.ruby.is_none()) {
    if (!PyUnicode_Check(a.ruby.ptr())) throw py::type_error("ruby must be a str or None, not " + TypeName(a.ruby));
    const std::optional<RubyMode> mode = RubyModeOfName(a.ruby.cast<std::string>());
    if (!mode) {
      throw py::value_error("ruby must be 'paren', 'aozora', 'base' or 'reading', not " +
                            py::repr(a.ruby).cast<std::string>());
    }
    settings.ruby = *mode;
    modern = true;
  }
  settings.links = CheckBool(a.links, "links");
  settings.modern = modern || settings.links;
}

PageSettings MakeSettings(py::handle breaks, py::handle rules, py::handle keep_comments, py::handle entities,
                          py::handle wrap, py::handle input_encoding, py::handle output_encoding,
                          py::handle newline, py::handle max_output_size, const ModernArguments& modern) {
  PageSettings settings;
  settings.engine.breaks = CheckBool(breaks, "breaks");
  settings.engine.rules = CheckBool(rules, "rules");
  settings.engine.delete_comments = !CheckBool(keep_comments, "keep_comments");
  settings.engine.entities = CheckBool(entities, "entities");
  settings.engine.wrap = CheckBool(wrap, "wrap");
  SetModernSettings(modern, settings.engine);

  const std::string_view input = CheckLabel(input_encoding, "input_encoding");
  const auto parsed_input = ParseInputEncoding(input);
  if (!parsed_input) throw py::value_error(UnknownInputEncodingMessage(input));
  settings.input_encoding = *parsed_input;

  const std::string_view output = CheckLabel(output_encoding, "output_encoding");
  const auto parsed_output = ParseOutputEncoding(output);
  if (!parsed_output) throw py::value_error(UnknownOutputEncodingMessage(output));
  settings.output_encoding = *parsed_output;

  const std::string_view ends = CheckLabel(newline, "newline");
  const auto parsed_newline = ParseNewline(ends);
  if (!parsed_newline) throw py::value_error(UnknownNewlineMessage(ends));
  settings.newline = *parsed_newline;

  if (!max_output_size.is_none()) {
    // A bool is an int in Python; True MiB is not meant.
    if (!PyLong_Check(max_output_size.ptr()) || PyBool_Check(max_output_size.ptr()))
      throw py::type_error("max_output_size must be an int (MiB) or None, not " + TypeName(max_output_size));
    int overflow = 0;
    const long long mib = PyLong_AsLongLongAndOverflow(max_output_size.ptr(), &overflow);
    constexpr long long kLargest = static_cast<long long>(std::numeric_limits<std::size_t>::max() >> 20 >> 1);
    if (overflow != 0 || mib < 1 || mib > kLargest)
      throw py::value_error("max_output_size must be a whole number of MiB from 1 to " + std::to_string(kLargest) +
                            ", not " + py::repr(max_output_size).cast<std::string>());
    settings.engine.max_output_characters = static_cast<std::size_t>(mib) << 20;
  }
  return settings;
}

// The page's bytes. A bytes object is immutable and is read in place; any
// other buffer is copied first, since another thread could change it while
// the conversion runs without the GIL.
struct PageBytes {
  py::object owner;
  std::string copy;
  std::string_view view;
};

void GetPageBytes(py::handle page, PageBytes& bytes) {
  if (PyBytes_Check(page.ptr())) {
    bytes.owner = py::reinterpret_borrow<py::object>(page);
    bytes.view = {PyBytes_AS_STRING(page.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(page.ptr()))};
    return;
  }
  if (PyUnicode_Check(page.ptr()))
    throw py::type_error("page must be bytes, not str: pass the page's bytes as read from its file");
  if (!PyObject_CheckBuffer(page.ptr()))
    throw py::type_error("page must be bytes or another bytes-like object, not " + TypeName(page));
  Py_buffer view;
  if (PyObject_GetBuffer(page.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
  bytes.copy.assign(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
  PyBuffer_Release(&view);
  bytes.view = bytes.copy;
}

Result Convert(py::handle page, py::handle breaks, py::handle rules, py::handle keep_comments, py::handle entities,
               py::handle wrap, py::handle input_encoding, py::handle output_encoding, py::handle newline,
               py::handle max_output_size, py::handle http_charset, py::handle archive, py::handle keep_spaces,
               py::handle skip_scripts, py::handle all_entities, py::handle implied_ends, py::handle no_limits,
               py::handle display_width, py::handle width, py::handle ruby, py::handle links, py::handle url,
               const py::kwargs& unknown) {
  // Unknown names land here rather than in pybind11's listing of types.
  for (const auto& item : unknown)
    throw py::type_error("convert() got an unexpected keyword argument '" + py::str(item.first).cast<std::string>() +
                         "'");
  PageSettings settings = MakeSettings(
      breaks, rules, keep_comments, entities, wrap, input_encoding, output_encoding, newline, max_output_size,
      {archive, keep_spaces, skip_scripts, all_entities, implied_ends, no_limits, display_width, width, ruby, links});
  std::string page_url;
  if (PyUnicode_Check(url.ptr())) {
    page_url = url.cast<std::string>();
  } else if (!url.is_none()) {
    throw py::type_error("url must be a str or None, not " + TypeName(url));
  }
  settings.engine.page_url = page_url;
  PageBytes bytes;
  GetPageBytes(page, bytes);
  // A charset comes from an HTTP header as bytes; as a str it is taken the
  // way Page.http_charset gives it, so that it round-trips.
  std::string charset;
  if (PyBytes_Check(http_charset.ptr())) {
    charset = py::reinterpret_borrow<py::bytes>(http_charset);
  } else if (PyUnicode_Check(http_charset.ptr())) {
    charset = py::reinterpret_steal<py::bytes>(FsBytes(http_charset));
  } else if (!http_charset.is_none()) {
    throw py::type_error("http_charset must be a str, bytes or None, not " + TypeName(http_charset));
  }

  PageResult converted;
  bool decoded = true;
  {
    py::gil_scoped_release release;
    try {
      converted = ConvertPage(bytes.view, settings, charset);
    } catch (const std::exception& error) {
      // As in the batch: only a system without one of the encodings'
      // converters gets here, and the page fails with the reason.
      converted = PageResult{};
      converted.outcome = RunOutcome::Failed;
      converted.message = error.what();
      decoded = false;
    }
  }
  Result result;
  result.outcome = converted.outcome;
  result.title = std::move(converted.title);
  result.message = std::move(converted.message);
  if (converted.outcome == RunOutcome::Completed) result.text = py::bytes(converted.text);
  if (decoded) result.encoding = EncodingName(converted.encoding);
  result.encoding_reason = std::move(converted.encoding_reason);
  result.encoding_detail = std::move(converted.encoding_detail);
  result.invalid = converted.invalid;
  result.substituted = converted.substituted;
  for (const std::string& warning : {InvalidInputWarning(converted.invalid, converted.encoding),
                                     SubstitutionWarning(converted.substituted, settings.output_encoding)})
    if (!warning.empty()) result.warnings.append(py::str(warning));
  return result;
}

// One source's pages, read one at a time without the GIL. The reader is not
// made for two threads at once; a second caller is refused, not serialised.
class Pages {
 public:
  explicit Pages(const py::bytes& source) : source_(source) {}

  // (name, origin, bytes, http_charset, error, record_id, date, offset,
  // length, content_language, url), or None at the end or on an error of the
  // source; error tells why this one page could not be read.
  py::object Next() {
    if (busy_) throw std::runtime_error("this page source is already being read in another thread");
    busy_ = true;
    SourcePage page;
    bool more = false;
    try {
      py::gil_scoped_release release;
      if (!reader_) reader_ = OpenPageSource(source_);
      more = reader_->Next(page);
    } catch (...) {
      busy_ = false;
      throw;
    }
    busy_ = false;
    if (!more) return py::none();
    const auto number = [](std::int64_t value) { return value < 0 ? py::object(py::none()) : py::int_(value); };
    return py::make_tuple(FsString(page.name), FsString(page.origin), py::bytes(page.bytes),
                          FsString(page.http_charset), FsString(page.error), FsString(page.record_id),
                          FsString(page.date), number(page.offset), number(page.length),
                          FsString(page.content_language), FsString(page.url));
  }

  // What stopped the source early; empty when it was read to its end.
  py::str Error() const { return reader_ ? FsString(reader_->Error()) : py::str(""); }

 private:
  std::string source_;
  std::unique_ptr<PageReader> reader_;
  bool busy_ = false;
};

}  // namespace

#if SORVELIN_PYTHON_BATCH
sorvelin::PageSettings sorvelin::python::SettingsOf(const py::dict& settings) {
  const auto get = [&settings](const char* key, py::object fallback) -> py::object {
    return settings.contains(key) ? py::object(settings[key]) : std::move(fallback);
  };
  const py::object off = py::bool_(false), on = py::bool_(true), none = py::none();
  return MakeSettings(get("breaks", on), get("rules", on), get("keep_comments", off), get("entities", on),
                      get("wrap", on), get("input_encoding", py::str("cp932")), get("output_encoding", py::str("cp932")),
                      get("newline", py::str("crlf")), get("max_output_size", none),
                      {get("archive", off), get("keep_spaces", off), get("skip_scripts", off),
                       get("all_entities", off), get("implied_ends", off), get("no_limits", off),
                       get("display_width", off), get("width", none), get("ruby", none), get("links", off)});
}
#endif

PYBIND11_MODULE(_sorvelin, module) {
  // The docstrings below carry their own signatures, in the form that
  // inspect.signature() reads, in place of pybind11's.
  py::options options;
  options.disable_function_signatures();

  module.doc() = "The compiled core of the sorvelin package; use the package, not this module.";

  auto result_class = py::class_<Result>(module, "Result",
                     "The result of one conversion.\n\n"
                     "outcome          \"completed\", \"failed\", \"rejected\" or \"cancelled\"\n"
                     "title, message   the outcome's message, the same text the command line prints\n"
                     "                 as \"title: message\"\n"
                     "text             the output's bytes, or None when nothing was produced\n"
                     "encoding         the input encoding used (\"cp932\", \"utf-8\", ...); empty if\n"
                     "                 the page was never decoded\n"
                     "encoding_reason  why it was used (\"requested\", \"byte order mark\", \"http charset\",\n"
                     "                 \"meta charset\", \"detected\", \"fallback\")\n"
                     "encoding_detail  the same as a sentence, with any declaration set aside\n"
                     "invalid          byte sequences of the page not valid in its encoding, read as U+FFFD\n"
                     "substituted      characters written as U+3013 (code page 932 output) or\n"
                     "                 U+FFFD (UTF-8 output) because the output encoding lacks them\n"
                     "warnings         the warnings the command line prints for invalid and\n"
                     "                 substituted characters, as a list of str")
      .def_property_readonly("outcome", [](const Result& r) { return OutcomeName(r.outcome); })
      .def_readonly("title", &Result::title)
      .def_readonly("message", &Result::message)
      .def_readonly("text", &Result::text)
      .def_readonly("encoding", &Result::encoding)
      .def_readonly("encoding_reason", &Result::encoding_reason)
      .def_readonly("encoding_detail", &Result::encoding_detail)
      .def_readonly("invalid", &Result::invalid)
      .def_readonly("substituted", &Result::substituted)
      .def_property_readonly("warnings", [](const Result& r) { return py::list(r.warnings); })
      .def("__repr__", &Repr)
      .def(py::pickle(
          [](const Result& r) {
            return py::make_tuple(OutcomeName(r.outcome), r.title, r.message, r.text, r.encoding, r.encoding_reason,
                                  r.encoding_detail, r.invalid, r.substituted, r.warnings);
          },
          [](const py::tuple& state) {
            if (state.size() != 10) throw py::value_error("a Result is restored from 10 fields");
            Result r;
            r.outcome = ParseOutcome(state[0].cast<std::string>());
            r.title = state[1].cast<std::string>();
            r.message = state[2].cast<std::string>();
            r.text = state[3];
            r.encoding = state[4].cast<std::string>();
            r.encoding_reason = state[5].cast<std::string>();
            r.encoding_detail = state[6].cast<std::string>();
            r.invalid = state[7].cast<std::size_t>();
            r.substituted = state[8].cast<std::size_t>();
            r.warnings = state[9].cast<py::list>();
            return r;
          }));
  // Shown, and pickled, as the package's own.
  result_class.attr("__module__") = "sorvelin";

  module.def("convert", &Convert, py::arg("page"), py::pos_only(), py::kw_only(), py::arg("breaks") = true,
             py::arg("rules") = true, py::arg("keep_comments") = false, py::arg("entities") = true,
             py::arg("wrap") = true, py::arg("input_encoding") = "cp932", py::arg("output_encoding") = "cp932",
             py::arg("newline") = "crlf", py::arg("max_output_size") = py::none(),
             py::arg("http_charset") = py::none(), py::arg("archive") = false, py::arg("keep_spaces") = false,
             py::arg("skip_scripts") = false, py::arg("all_entities") = false, py::arg("implied_ends") = false,
             py::arg("no_limits") = false, py::arg("display_width") = false, py::arg("width") = py::none(),
             py::arg("ruby") = py::none(), py::arg("links") = false, py::arg("url") = py::none(),
             "convert(page, /, *, breaks=True, rules=True, keep_comments=False, entities=True, wrap=True, "
             "input_encoding='cp932', output_encoding='cp932', newline='crlf', max_output_size=None, "
             "http_charset=None, archive=False, keep_spaces=False, skip_scripts=False, all_entities=False, "
             "implied_ends=False, no_limits=False, display_width=False, width=None, ruby=None, links=False, "
             "url=None)\n--\n\n"
             "Convert one HTML page held in memory into text; return a Result.\n\n"
             "page is the page's bytes (bytes or any bytes-like object), as read from its file.\n"
             "The settings are those of sorvelin-convert, with the same defaults:\n\n"
             "  breaks=False           <BR> and <P> do not start new lines     (--no-breaks)\n"
             "  rules=False            <HR> does not become a rule of dashes   (--no-rules)\n"
             "  keep_comments=True     comments are written out                (--keep-comments)\n"
             "  entities=False         character entities are not decoded      (--no-entities)\n"
             "  wrap=False             long lines are not wrapped at 45        (--no-wrap)\n"
             "  input_encoding         cp932 (bytes taken as they are), auto, shift_jis, euc-jp,\n"
             "                         iso-2022-jp, utf-8, utf-16, or an alias (--input-encoding)\n"
             "  output_encoding        cp932 or utf-8                          (--output-encoding)\n"
             "  newline                crlf or lf                              (--newline)\n"
             "  max_output_size        the bound on the text built, in MiB of characters;\n"
             "                         None keeps the default of 64            (--max-output-size)\n"
             "  http_charset           a charset from an HTTP header (str or bytes), which\n"
             "                         input_encoding='auto' counts as a declaration\n"
             "                         (Page.http_charset, for the pages of a WARC)\n\n"
             "The modern form reads the page as a browser showed it, for archiving real pages:\n\n"
             "  archive=True           the modern form                         (--archive)\n"
             "  width=N                wrap at N display columns, 0 for none;\n"
             "                         selects the modern form (default 80)    (--width)\n"
             "  ruby='aozora'          a ruby as ｜表示《ひょうじ》; 'paren' (the default) 表示（ひょうじ）,\n"
             "                         'base' 表示, 'reading' ひょうじ; selects the modern form (--ruby)\n"
             "  links=True             a mark [1] after each link, the targets listed at the end\n"
             "                         under References; selects the modern form (--links)\n"
             "  url                    the page's own address, which links are made absolute\n"
             "                         against (Page.origin, for the pages of a WARC)\n"
             "  keep_spaces, skip_scripts, all_entities, implied_ends, no_limits, display_width\n"
             "                         each True selects the modern form too\n"
             "In the modern form keep_comments, breaks, rules and entities keep their sense\n"
             "where one fits, and wrap=False is width=0.\n\n"
             "The conversion runs without the GIL, so threads convert in parallel. A page that\n"
             "does not convert is not an exception: see Result.outcome and Result.message.\n"
             "Bad arguments raise TypeError (wrong type) or ValueError (unknown label, bad size).\n\n"
             "    >>> r = sorvelin.convert(open('page.htm', 'rb').read(), wrap=False)\n"
             "    >>> r = sorvelin.convert(page, archive=True, width=40, input_encoding='auto', output_encoding='utf-8')\n"
             "    >>> r = sorvelin.convert(page, ruby='aozora', links=True, url='https://example.com/a/')\n"
             "    >>> r.outcome, r.text[:10]\n"
             "    ('completed', b'...')");

  module.def(
      "_check_settings",
      [](py::handle breaks, py::handle rules, py::handle keep_comments, py::handle entities, py::handle wrap,
         py::handle input_encoding, py::handle output_encoding, py::handle newline, py::handle max_output_size,
         py::handle archive, py::handle keep_spaces, py::handle skip_scripts, py::handle all_entities,
         py::handle implied_ends, py::handle no_limits, py::handle display_width, py::handle width, py::handle ruby,
         py::handle links) {
        MakeSettings(breaks, rules, keep_comments, entities, wrap, input_encoding, output_encoding, newline,
                     max_output_size,
                     {archive, keep_spaces, skip_scripts, all_entities, implied_ends, no_limits, display_width,
                      width, ruby, links});
      },
      py::kw_only(), py::arg("breaks") = true, py::arg("rules") = true, py::arg("keep_comments") = false,
      py::arg("entities") = true, py::arg("wrap") = true, py::arg("input_encoding") = "cp932",
      py::arg("output_encoding") = "cp932", py::arg("newline") = "crlf", py::arg("max_output_size") = py::none(),
      py::arg("archive") = false, py::arg("keep_spaces") = false, py::arg("skip_scripts") = false,
      py::arg("all_entities") = false, py::arg("implied_ends") = false, py::arg("no_limits") = false,
      py::arg("display_width") = false, py::arg("width") = py::none(), py::arg("ruby") = py::none(),
      py::arg("links") = false,
      "_check_settings(*, **settings)\n--\n\nRaises as convert() would for these settings.");

  py::class_<Pages>(module, "_Pages", "One page source read page by page; use sorvelin.pages().")
      .def(py::init<const py::bytes&>(), py::arg("source"))
      .def("next", &Pages::Next)
      .def("error", &Pages::Error);

  module.attr("__version__") = SORVELIN_VERSION;
#if SORVELIN_PYTHON_BATCH
  python::RegisterBatch(module);
#endif
}
