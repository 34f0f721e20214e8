// Fuzz target: command lines. The input is cut at NUL bytes into
// arguments; each piece is read as a factor, and the whole line runs
// through qarlent's command line in a scratch directory.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "files/records/records.h"
#include "frontend/factor.h"
#include "fuzz/fuzz_support.h"

namespace {

// A factor the command line takes is one the factor reply reads, to the bit,
// and never a text the reply would read only in part.
void check_factor(const std::string& text) {
  float factor = 7.0f;
  std::string problem;
  const bool taken = frontend::parse_factor(text, factor, problem);
  FUZZ_CHECK(taken == problem.empty(), fuzz::shown(text) + ": " + problem);
  FUZZ_CHECK(problem.find('\n') == std::string::npos, fuzz::shown(problem));
  if (!taken) {
    FUZZ_CHECK(std::bit_cast<uint32_t>(factor) == std::bit_cast<uint32_t>(7.0f), fuzz::shown(text));
    return;
  }
  FUZZ_CHECK(text.find_first_of(" \t,/*") == std::string::npos, fuzz::shown(text));
  float replied = 0.0f;
  const files::records::NumberReply reply = files::records::read_number_reply(text, replied);
  FUZZ_CHECK(reply == files::records::NumberReply::value, fuzz::shown(text));
  FUZZ_CHECK(
      std::bit_cast<uint32_t>(replied) == std::bit_cast<uint32_t>(factor) || (replied != replied && factor != factor),
      fuzz::shown(text));

  std::array<float, 12> factors{};
  FUZZ_CHECK(frontend::parse_factors(text, factors, problem), fuzz::shown(text));
  for (float each : factors)
    FUZZ_CHECK(std::bit_cast<uint32_t>(each) == std::bit_cast<uint32_t>(factor), fuzz::shown(text));
}

std::string& scratch() {
  static std::string directory = fuzz::scratch_directory();
  return directory;
}

void write_file(const char* name, const std::string& bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    fuzz::fail("write", __FILE__, __LINE__, name);
  }
  ::close(fd);
}

// The scratch directory as every input starts: two data files, nothing else.
void reset_scratch() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(".", ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  write_file("a.dat", "    1950   12.50    1.00\r\n    1951    1.0+    2.00\r\n");
  write_file("b.dat", "    2051\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setup_reporting();
  scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  if (pieces.size() > 64) pieces.resize(64);
  for (const std::string& piece : pieces) check_factor(piece);
  // Names stay inside the scratch directory.
  for (std::string& piece : pieces) {
    for (char& c : piece) {
      if (c == '/') c = '_';
    }
  }
  // The run happens in the scratch directory; the fuzzer's own files stay where they are.
  static const int home = ::open(".", O_RDONLY | O_DIRECTORY);
  if (::chdir(scratch().c_str()) != 0) fuzz::fail("chdir", __FILE__, __LINE__, scratch());
  reset_scratch();

  // The whole line as qarlent's arguments: standard input empty, standard
  // output and error to a scratch file; whatever it is, a status comes back.
  std::vector<char*> argv;
  std::string program = "qarlent";
  argv.push_back(program.data());
  for (std::string& piece : pieces) argv.push_back(piece.data());
  argv.push_back(nullptr);
  static const int sink = fuzz::scratch_file();
  static const int empty = ::open("/dev/null", O_RDONLY);
  fuzz::refill(sink, nullptr, 0);
  const int saved_in = ::dup(0);
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  ::dup2(empty, 0);
  ::dup2(sink, 1);
  ::dup2(sink, 2);
  const int status = cli::main(static_cast<int>(argv.size() - 1), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_in, 0);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_in);
  ::close(saved_out);
  ::close(saved_err);
  if (::fchdir(home) != 0) fuzz::fail("fchdir", __FILE__, __LINE__, "");
  FUZZ_CHECK(status == 0 || status == 1 || status == 2 || status == 4 || status == 8 || status == 12,
             std::to_string(status));
  return 0;
}
