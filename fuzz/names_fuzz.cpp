// Fuzz target: arbitrary texts through name forming, the name rule, the
// existence check and the data file opening (which only ask about names).
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "files/streams/streams.h"
#include "fuzz/fuzz_support.h"
#include "runtime/runtime.h"

namespace {

using files::streams::FileName;
using files::streams::NameKind;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The rule as stated: every separator of the whole text is tested, trailing
// blanks included.
NameKind expected_kind(const std::string& text) {
  if (text.find_first_not_of(' ') == std::string::npos) return NameKind::blank;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!is_separator(text[i])) continue;
    if (i + 1 == text.size()) return NameKind::rejected;
    if (text[i + 1] == '/') return NameKind::rejected;
    if (i > 0 && text[i - 1] == ' ') return NameKind::rejected;
  }
  return NameKind::usable;
}

void check_formed(const std::string& text) {
  const FileName name = files::streams::form_name(text.data(), text.size());
  const std::string detail = fuzz::shown(text);
  FUZZ_CHECK(name.kind == expected_kind(text), detail);
  const size_t last = text.find_last_not_of(' ');
  const size_t length = last == std::string::npos ? 0 : last + 1;
  FUZZ_CHECK(name.length == length, detail);
  FUZZ_CHECK(std::string(name.bytes, name.length) == text.substr(0, length), detail);
  FUZZ_CHECK(name.bytes[name.length] == '\0', detail);
  FUZZ_CHECK(name.has_nul == (text.substr(0, length).find('\0') != std::string::npos), detail);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setup_reporting();
  return 0;
}

// The text as a 50-character reply (and, when longer, as the blank-name
// request's line of up to 255): the formed name against the rule as stated;
// the existence check against the file system (relative names in the working
// directory), or the run ended with status 8 for a rejected name; the
// opening's lookup never finding more than the check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.size() > files::streams::FileName::capacity) text.resize(files::streams::FileName::capacity);
  if (text.size() > static_cast<size_t>(files::streams::TEXT_LENGTH)) {
    check_formed(text);  // the blank-name request's longer line
    text.resize(files::streams::TEXT_LENGTH);
  }
  text.resize(files::streams::TEXT_LENGTH, ' ');
  check_formed(text);

  const files::streams::Text50 reply = fuzz::text50(text);
  const FileName name = files::streams::form_name(reply.bytes, files::streams::TEXT_LENGTH);
  const std::string shown_name = std::string(name.bytes, name.length);
  bool exists = false;
  const fuzz::Outcome checked = fuzz::observe([&] { exists = fuzz::dialogue_calls::exists(reply); });
  if (name.kind == NameKind::rejected) {
    FUZZ_CHECK(checked.status == 8, fuzz::shown(text));
    FUZZ_CHECK(checked.diagnostic == "Invalid file name given to the existence check: \"" + shown_name +
                                         "\".\nLocation: existence check of a data file (error, level 8).\n",
               fuzz::shown(checked.diagnostic));
    return 0;
  }
  FUZZ_CHECK(checked.status == -1 && checked.diagnostic.empty(), fuzz::shown(checked.diagnostic));
  if (name.kind == NameKind::blank || name.has_nul) {
    FUZZ_CHECK(!exists, fuzz::shown(text));
  } else {
    struct stat attributes;
    FUZZ_CHECK(exists == (::stat(name.bytes, &attributes) == 0), fuzz::shown(text));
  }

  // The opening's lookup is stricter: it finds nothing that the check misses,
  // and no name that ends with a separator other than the root.
  bool opened = false;
  const fuzz::Outcome opening = fuzz::observe([&] {
    opened = files::streams::open_data_file(reply);
    fuzz::dialogue_calls::close_data_file();
  });
  FUZZ_CHECK(opening.status == -1 && opening.diagnostic.empty(), fuzz::shown(opening.diagnostic));
  FUZZ_CHECK(!opened || exists, fuzz::shown(text));
  if (name.length > 1 && name.bytes[name.length - 1] == '/') FUZZ_CHECK(!opened, fuzz::shown(text));
  return 0;
}
