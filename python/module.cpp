// sorvelin._sorvelin: the engine in-process for Python. One page goes the
// one way every form of use converts it (ConvertPage); the GIL is released
// while it converts, so threads convert in parallel. Arguments are checked
// here, with messages that name the argument, rather than left to pybind11's
// generic "incompatible function arguments".
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec.h"
#include "page.h"
#include "setting_values.h"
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
  // A null return means Python has already set its own exception; error_already_set carries that
  // one to the caller unchanged.
  if (text == nullptr) throw py::error_already_set();
  // The decoder returns a new reference. Stealing it hands that one count to the py::str, where
  // borrowing would add a second and leak the string.
  return py::reinterpret_steal<py::str>(text);
}

// A str back into those bytes, as os.fsencode does.
PyObject* FsBytes(py::handle text) {
  // The result is a new reference that the caller must take over, as Convert does with
  // reinterpret_steal. A str holding characters the file system encoding cannot express raises
  // here.
  PyObject* bytes = PyUnicode_EncodeFSDefault(text.ptr());
  if (bytes == nullptr) throw py::error_already_set();
  return bytes;
}

std::string TypeName(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// Compares identity with the two bool singletons instead of asking for truthiness, so 1, 0, None
// or a non-empty str such as "no" raises TypeError rather than quietly choosing a setting.
bool CheckBool(py::handle value, const char* name) {
  if (value.ptr() == Py_True) return true;
  if (value.ptr() == Py_False) return false;
  throw py::type_error(std::string(name) + " must be True or False, not " + TypeName(value));
}

// The returned view points into the UTF-8 form that Python caches inside the str object, so it is
// valid only while that str lives. MakeSettings parses each label at once and keeps no view.
std::string_view CheckLabel(py::handle value, const char* name) {
  if (!PyUnicode_Check(value.ptr()))
    throw py::type_error(std::string(name) + " must be a str, not " + TypeName(value));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  // A str with lone surrogates has no UTF-8 form; the UnicodeEncodeError that Python set is passed
  // on.
  if (data == nullptr) throw py::error_already_set();
  return {data, static_cast<std::size_t>(size)};
}

// The conversion's result as Python sees it; text is None unless completed.
struct Result {
  // The batch driver's ViewResult reads outcome, message, encoding, encoding_reason, substituted
  // and text from a Result by attribute name, so renaming one of these on the Python side breaks
  // Finish as well.
  RunOutcome outcome = RunOutcome::Failed;
  std::string title;
  std::string message;
  // This and the warnings list are Python objects, so a Result may be created, copied or destroyed
  // only while the GIL is held. Convert builds its Result after the conversion for that reason.
  py::object text = py::none();
  std::string encoding;
  std::string encoding_reason;
  std::string encoding_detail;
  std::size_t invalid = 0;
  std::size_t substituted = 0;
  py::list warnings;
};

// Optional parts appear only when they say something. A completed page of 12 bytes with 2
// substitutions reads "<sorvelin.Result completed, 12 bytes, encoding cp932 (requested), 2
// substituted: title: message>"; without text and substitutions, both of those parts drop out.
std::string Repr(const Result& result) {
  std::string text = "<sorvelin.Result ";
  text += OutcomeName(result.outcome);
  if (!result.text.is_none()) text += ", " + std::to_string(py::len(result.text)) + " bytes";
  text += ", encoding " + result.encoding + " (" + result.encoding_reason + ")";
  if (result.substituted != 0) text += ", " + std::to_string(result.substituted) + " substituted";
  text += ": " + result.title + ": " + result.message + ">";
  return text;
}

// Inverts OutcomeName by trying each outcome's name, so the spellings live in one place. An
// unknown name raises ValueError, which stops a damaged pickle from being restored as some
// ordinary outcome.
RunOutcome ParseOutcome(const std::string& name) {
  for (RunOutcome outcome : {RunOutcome::Completed, RunOutcome::Failed, RunOutcome::Rejected, RunOutcome::Cancelled})
    if (name == OutcomeName(outcome)) return outcome;
  throw py::value_error("unknown outcome '" + name + "'");
}

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// A setting's value as Python gives it, checked against its row: the types
// each kind takes, its range or names, in messages that name the keyword.
void SetFromPython(PageSettings& settings, const SettingRow& row, py::handle value) {
  const std::string keyword(row.keyword);
  switch (row.kind) {
    case SettingKind::Flag: SetSetting(settings, row, CheckBool(value, keyword.c_str())); return;
    case SettingKind::Number: {
      if (value.is_none()) return;
      // A bool is an int in Python; True is not meant as a number.
      if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw py::type_error(keyword + " must be an int (" + std::string(row.unit_note) + ") or None, not " +
                             TypeName(value));
      int overflow = 0;
      const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
      if (overflow != 0 || !SetSetting(settings, row, number))
        throw py::value_error(keyword + " must be a whole number of " + std::string(row.unit) + " from " +
                              std::to_string(row.least) + " to " + std::to_string(row.most) + ", not " +
                              py::repr(value).cast<std::string>());
      return;
    }
    case SettingKind::Choice: {
      if (value.is_none()) return;
      if (!PyUnicode_Check(value.ptr()))
        throw py::type_error(keyword + " must be a str or None, not " + TypeName(value));
      if (SetSetting(settings, row, CheckLabel(value, keyword.c_str()))) return;
      const std::vector<std::string> names = SettingNames(row);
      std::string text = keyword + " must be ";
      for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + Quoted(names[i]);
      throw py::value_error(text + ", not " + py::repr(value).cast<std::string>());
    }
    case SettingKind::Encoding: {
      const std::string_view label = CheckLabel(value, keyword.c_str());
      if (!SetSetting(settings, row, label)) throw py::value_error(UnknownLabelMessage(row, label));
      return;
    }
  }
}

// The page's own arguments beside the settings.
struct PageArguments {
  py::handle http_charset = py::none();
  py::handle url = py::none();
};

// The keywords of convert() or _check_settings(): the settings', each given
// one checked against its row (one not given keeps the record's default,
// which is its row's), and for convert() the page's own. Every name is
// known before any value is checked.
PageSettings SettingsFromKeywords(const py::kwargs& keywords, const char* function, PageArguments* page) {
  std::vector<std::pair<const SettingRow*, py::handle>> given;
  for (const auto& [key, value] : keywords) {
    const std::string name = py::str(key).cast<std::string>();
    if (const SettingRow* row = SettingOfKeyword(name)) {
      given.emplace_back(row, value);
    } else if (page != nullptr && name == "http_charset") {
      page->http_charset = value;
    } else if (page != nullptr && name == "url") {
      page->url = value;
    } else {
      throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + name + "'");
    }
  }
  PageSettings settings;
  for (const auto& [row, value] : given) SetFromPython(settings, *row, value);
  return settings;
}

// A default as Python writes it, for the signatures in the docstrings.
py::object KeywordDefault(const SettingRow& row) {
  switch (row.kind) {
    case SettingKind::Flag: return py::bool_(row.on);
    case SettingKind::Number:
    case SettingKind::Choice: return py::none();  // not given: the setting's own default
    case SettingKind::Encoding: return py::str(std::string(row.name));
  }
  return py::none();
}

// "breaks=True, rules=True, ..." for the rows of these groups.
std::string KeywordList(std::initializer_list<SettingGroup> groups) {
  std::string text;
  for (const SettingRow& row : kSettings) {
    if (std::find(groups.begin(), groups.end(), row.group) == groups.end()) continue;
    text += std::string(row.keyword) + "=" + py::repr(KeywordDefault(row)).cast<std::string>() + ", ";
  }
  return text;
}

// The table of settings for Python: one dict per row, in the table's order.
py::list SettingsTable() {
  constexpr const char* kKinds[] = {"flag", "number", "choice", "encoding"};
  constexpr const char* kGroups[] = {"classic", "encodings", "modern", "former parts"};
  py::list rows;
  for (const SettingRow& row : kSettings) {
    py::dict entry;
    entry["keyword"] = std::string(row.keyword);
    entry["flag"] = std::string(row.flag);
    entry["short"] =
        row.short_flag == '\0' ? py::object(py::none()) : py::str(std::string{'-', row.short_flag});
    entry["kind"] = kKinds[static_cast<int>(row.kind)];
    entry["group"] = kGroups[static_cast<int>(row.group)];
    entry["keyword_default"] = KeywordDefault(row);
    if (row.kind == SettingKind::Flag) entry["default"] = row.on;
    if (row.kind == SettingKind::Number) {
      entry["default"] = row.number;
      entry["least"] = row.least;
      entry["most"] = row.most;
      entry["most_is_own"] = row.most_is_own;
      entry["unit"] = std::string(row.unit);
    }
    if (row.kind == SettingKind::Choice || row.kind == SettingKind::Encoding) {
      entry["default"] = std::string(row.name);
      entry["names"] = SettingNames(row);
    }
    entry["selects_modern"] = row.selects_modern;
    entry["metavar"] = row.metavar.empty() ? py::object(py::none()) : py::str(std::string(row.metavar));
    entry["help"] = std::string(row.help);
    rows.append(entry);
  }
  return rows;
}

// The page's bytes. A bytes object is immutable and is read in place; any
// other buffer is copied first, since another thread could change it while
// the conversion runs without the GIL.
struct PageBytes {
  // Holds a reference to the bytes object when the page is read in place, and stays null when the
  // page was copied. The view points into this object or into the copy beside it, so a filled
  // PageBytes must not be copied or moved: the view would still refer to the old one. GetPageBytes
  // therefore fills the caller's struct by reference.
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
  // A str offers no buffer and would be refused below anyway; testing it first gives the commonest
  // mistake a message that says what to pass.
  if (PyUnicode_Check(page.ptr()))
    throw py::type_error("page must be bytes, not str: pass the page's bytes as read from its file");
  if (!PyObject_CheckBuffer(page.ptr()))
    throw py::type_error("page must be bytes or another bytes-like object, not " + TypeName(page));
  Py_buffer view;
  // Asks for one contiguous block, because the copy below reads straight through from buf. A
  // strided view such as memoryview(b)[::2] cannot give that and raises Python's own error.
  if (PyObject_GetBuffer(page.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
  // The length is in bytes, not items: an array of 10 four-byte integers gives 40.
  bytes.copy.assign(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
  // Until the buffer is released its exporter stays locked, and a bytearray, for example, could
  // not be resized. Nothing refers to it once the copy is made.
  PyBuffer_Release(&view);
  bytes.view = bytes.copy;
}

Result Convert(py::handle page, const py::kwargs& keywords) {
  PageArguments arguments;
  PageSettings settings = SettingsFromKeywords(keywords, "convert", &arguments);
  const py::handle url = arguments.url;
  const py::handle http_charset = arguments.http_charset;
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
  // Only keeps the path's bytes; nothing is opened until the first Next, so a failure to open
  // shows up there and not in the constructor.
  explicit Pages(const py::bytes& source) : source_(source) {}

  // (name, origin, bytes, http_charset, error, record_id, date, offset,
  // length, content_language, url, record_file), or None at the end or on an error of the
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
                          FsString(page.content_language), FsString(page.url), FsString(page.record_file));
  }

  // What stopped the source early; empty when it was read to its end.
  py::str Error() const { return reader_ ? FsString(reader_->Error()) : py::str(""); }

 private:
  std::string source_;
  // Null until the first Next; Error gives an empty string until then.
  std::unique_ptr<PageReader> reader_;
  bool busy_ = false;
};

// What help(sorvelin.convert) says below its signature.
constexpr const char* kConvertDoc =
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
    "    ('completed', b'...')";

}  // namespace

#if SORVELIN_PYTHON_BATCH
sorvelin::PageSettings sorvelin::python::SettingsOf(const py::dict& settings) {
  return SettingsFromKeywords(py::reinterpret_borrow<py::kwargs>(settings), "convert", nullptr);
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

  // The signatures' keywords and defaults come from the table of settings,
  // with the page's own arguments beside the settings they go with.
  const std::string classic = KeywordList({SettingGroup::Classic, SettingGroup::Encodings});
  const std::string modern = KeywordList({SettingGroup::Modern, SettingGroup::FormerParts});
  const std::string convert_doc =
      "convert(page, /, *, " + classic + "http_charset=None, " + modern + "url=None)\n--\n\n" + kConvertDoc;
  module.def("convert", &Convert, py::arg("page"), py::pos_only(), convert_doc.c_str());

  const std::string check_doc = "_check_settings(*, " + classic + modern.substr(0, modern.size() - 2) +
                                ")\n--\n\nRaises as convert() would for these settings.";
  module.def(
      "_check_settings",
      [](const py::kwargs& keywords) { SettingsFromKeywords(keywords, "_check_settings", nullptr); },
      check_doc.c_str());
  module.attr("SETTINGS") = SettingsTable();

  py::class_<Pages>(module, "_Pages", "One page source read page by page; use sorvelin.pages().")
      .def(py::init<const py::bytes&>(), py::arg("source"))
      .def("next", &Pages::Next)
      .def("error", &Pages::Error);

  module.attr("__version__") = SORVELIN_VERSION;
#if SORVELIN_PYTHON_BATCH
  python::RegisterBatch(module);
#endif
}
