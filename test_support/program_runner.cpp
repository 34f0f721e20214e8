// Process plumbing for the end-to-end tests: temporary directories, running
// the program with redirected or terminal standard streams, with replies
// through a pipe, as an unprivileged user, and with its peak memory measured.
#include "test_support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// Runs a program inside a temporary directory in three ways: directly with an argument list,
// through /bin/sh with replies from a file or a pipe, or on a pseudo-terminal. Each way forks,
// redirects the standard streams, waits for the child and only then reads the capture files back
// and deletes them. Shell runs and terminal runs use fixed capture names, so two of them must not
// overlap in one directory; start() and finish() take a tag for runs side by side. A child that
// cannot be set up exits with 126, and one whose exec fails with 127. The remaining functions
// build the expected console text and prepare and parse strace runs.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Follows the shell's convention, so a death by signal cannot be taken for a small exit status:
// SIGKILL (9) gives 137.
int decode_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// Nothing is special to the shell inside single quotes except the quote itself, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// Reads what the terminal master has until it stays quiet for `quiet_ms`
// (or the other side is gone). Returns false once the program has closed it.
bool drain(int master, std::string& out, int quiet_ms) {
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    int r = poll(&p, 1, quiet_ms);
    if (r == 0) return true;
    if (r < 0) continue;
    ssize_t n = read(master, buf, sizeof buf);
    // On Linux, reading the master fails with EIO once the terminal side is closed, so an error
    // here means the same as end of file.
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool running_as_root() { return geteuid() == 0; }

bool write_all(int fd, const std::string& bytes) {
  // A pipe may take only part of the bytes at once, so each turn goes on from what has been
  // written. When the reader is gone the result is false, provided the caller ignores SIGPIPE.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// One field of /proc/<pid>/status in kilobytes ("VmHWM:  2660 kB"), or -1.
long status_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon keeps a field from matching a longer name that starts the same way. strtol skips
    // the padding and stops at the unit.
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Process state letter from /proc/<pid>/stat ('S' while it sleeps in a read).
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself contain blanks or parentheses, so only
  // the last one is a sure mark. The state follows it after one blank.
  const size_t close_paren = text.rfind(')');
  return close_paren == std::string::npos || close_paren + 2 >= text.size() ? '?' : text[close_paren + 2];
}

// Waits until the program has emptied the pipe and sleeps (waiting for the
// next line) at several looks in a row, then takes its peak resident size.
long peak_while_waiting(pid_t pid, int pipe_fd) {
  // One quiet look is not enough, since the program may sleep briefly for another reason, so any
  // busy look sets the count back to 0. The looks are 10 ms apart, and after 3000 of them (about
  // 30 seconds) the wait gives up.
  for (int quiet = 0, looks = 0; quiet < 5 && looks < 3000; ++looks) {
    int held = 0;
    ioctl(pipe_fd, FIONREAD, &held);
    quiet = held == 0 && process_state(pid) == 'S' ? quiet + 1 : 0;
    usleep(10 * 1000);
  }
  // Has to be read while the process is alive, because the memory fields are gone once it has
  // ended.
  return status_kb(pid, "VmHWM");
}

}  // namespace

const std::vector<std::string> BANNER = {
    "************************************************", "*                                              *",
    "*           MORVALEN HYDROLOGIC SUITE          *", "*                                              *",
    "*               Q A R L E N T                  *", "*                                              *",
    "*          VERSION AS ON 27-06-2013            *", "*                                              *",
    "*                                              *", "*    To add/subtract/multiply any number       *",
    "*           of monthly flow files              *", "*                                              *",
    "*                                              *", "************************************************",
};
const std::string ASK_ANSWER = " ENTER THE NAME OF THE ANSWER FILE";
const std::string ASK_DATA = " ENTER NAME OF THE DATA FILE";
const std::string NOT_FOUND = " CANNOT FIND THE DATA FILE - PLEASE TRY AGAIN";
const std::string ASK_FACTOR = " ENTER THE FACTOR TO BE APPLIED TO DATA FILE - E.G. 1.0";
const std::string ASK_ANOTHER = " DO YOU WISH TO ADD ANOTHER DATA FILE - Y OR N";
const std::string ASK_ZEROING = " DO YOU WISH TO ZERO OUT NEGATIVE VALUES ( Y OR N)";

std::string program() {
  const char* bin = std::getenv("QARLENT_BIN");
  if (bin == nullptr || *bin == '\0') throw std::runtime_error("QARLENT_BIN is not set");
  // Made absolute because the children change directory before exec, and a relative path would
  // then be looked up in the working directory.
  return std::filesystem::absolute(bin).string();
}

Workdir::Workdir() {
  // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and not a
  // string constant.
  char templ[] = "/tmp/qarlent-e2e-XXXXXX";
  if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  chmod(path_.c_str(), 0777);  // reachable by the unprivileged user some tests switch to
}

Workdir::~Workdir() {
  std::error_code ec;
  // Restore permissions that a test took away, so everything can go.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
    // A directory gets its permissions back before the iterator steps into it, so one that a test
    // closed can still be opened and emptied.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void Workdir::write(const std::string& name, const std::string& bytes) const {
  // The stream closes on return, so the bytes are in the file before a caller goes on to fork.
  std::ofstream out(at(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Workdir::read(const std::string& name) const { return slurp(at(name)); }

bool Workdir::exists(const std::string& name) const {
  struct stat st;
  // lstat() does not follow links, so a link whose target is missing still counts as existing.
  return lstat(at(name).c_str(), &st) == 0;
}

RunResult Workdir::run_program(const std::vector<std::string>& arguments, const std::string& input,
                               const std::string& binary) const {
  return finish(start(arguments, input, binary, ""), "");
}

int Workdir::start(const std::vector<std::string>& arguments, const std::string& input, const std::string& binary,
                   const std::string& tag) const {
  write(".stdin" + tag, input);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // From here on names are relative to the working directory, so `binary` has to be absolute or
    // relative to that directory.
    if (chdir(path_.c_str()) != 0) _exit(126);
    const int in = open((".stdin" + tag).c_str(), O_RDONLY);
    const int out = open((".stdout" + tag).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((".stderr" + tag).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The open descriptor keeps the input readable, while the program no longer finds the file in
    // its directory.
    unlink((".stdin" + tag).c_str());
    // execv() takes pointers to writable characters, so the strings are copied first. The copies
    // must not change after argv points into them. No shell is involved, so blanks and quotes in
    // an argument arrive as they are.
    std::vector<std::string> copies = arguments;
    std::string name = binary;
    std::vector<char*> argv{name.data()};
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // _exit() and not exit(): the child must not run the test process's exit handlers or flush its
    // copied output buffers a second time.
    _exit(127);
  }
  return child;
}

// Call it once for each start(), with the same tag. It waits without a time limit, since start()
// sets no alarm.
RunResult Workdir::finish(int child, const std::string& tag) const {
  int status = 0;
  waitpid(child, &status, 0);
  RunResult ran;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ran.out = read(".stdout" + tag);
  ran.err = read(".stderr" + tag);
  unlink(at(".stdout" + tag).c_str());
  unlink(at(".stderr" + tag).c_str());
  // Normally the child has removed this already; it is still there if the child failed before that
  // point.
  unlink(at(".stdin" + tag).c_str());
  return ran;
}

std::map<std::string, std::string> Workdir::entries() const {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    // Matches by prefix, so captures of tagged runs such as .stdout1 are left out as well.
    if (name.rfind(".stdin", 0) == 0 || name.rfind(".stdout", 0) == 0 || name.rfind(".stderr", 0) == 0) continue;
    // is_directory() follows links, so links are told apart first; a link to a file shows the
    // bytes of its target.
    found[name] = entry.is_directory() && !entry.is_symlink() ? "(directory)" : read(name);
  }
  return found;
}

RunResult Workdir::run(const std::string& replies, const std::string& shell_prefix,
                       const std::string& stdout_path) const {
  RunOptions options;
  options.shell_prefix = shell_prefix;
  options.stdout_path = stdout_path;
  // Zero means no alarm, so a run started this way may take as long as it needs.
  options.timeout_seconds = 0;
  return run_with(replies, options);
}

RunResult Workdir::run_with(const std::string& replies, const RunOptions& options) const {
  const std::string in_path = at(".replies");
  const std::string out_path = options.stdout_path.empty() ? at(".stdout") : options.stdout_path;
  const std::string err_path = at(".stderr");
  if (!options.replies_through_pipe) write(".replies", replies);

  const std::string binary = options.program.empty() ? program() : options.program;
  std::string runner = shell_quote(binary);
  std::string copy_path;
  // Without root there is no user to switch to, and permissions apply to the tests anyway, so the
  // option then changes nothing.
  if (options.unprivileged && running_as_root()) {
    // A copy in the working directory, which nobody can reach whatever the
    // permissions of the build tree.
    copy_path = at(".qarlent");
    std::filesystem::copy_file(binary, copy_path, std::filesystem::copy_options::overwrite_existing);
    // The copy has to be executable for the other user whatever mode the source has.
    chmod(copy_path.c_str(), 0755);
    runner = "setpriv --reuid=65534 --regid=65534 --clear-groups " + shell_quote(copy_path);
  }
  // exec makes the shell replace itself, so without a wrapper `pid` is the program itself, as the
  // peak measurement needs. Limits set by the prefix stay in force across it. Only the program's
  // path is quoted; prefix, wrapper and arguments are read by the shell.
  const std::string command =
      options.shell_prefix + " exec " + options.wrapper + " " + runner + " " + options.arguments;

  int replies_pipe[2] = {-1, -1};
  if (options.replies_through_pipe && pipe(replies_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(path_.c_str()) != 0) _exit(126);
    int in = options.replies_through_pipe ? replies_pipe[0] : open(in_path.c_str(), O_RDONLY);
    // Opened after the chdir, so a relative stdout_path falls in the working directory.
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // If the child kept its copy of the write end, its input would never reach end of file.
    if (options.replies_through_pipe) close(replies_pipe[1]);
    // An ignored signal stays ignored across exec, so the program is given the default action
    // whatever the test process has set.
    signal(SIGPIPE, SIG_DFL);
    // A pending alarm survives exec and so limits the program, not just the shell: a run cut off
    // by it ends with 128 + 14 = 142.
    if (options.timeout_seconds > 0) alarm(static_cast<unsigned>(options.timeout_seconds));
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  RunResult result;
  if (options.replies_through_pipe) {
    // While the parent held a read end, a write after the program's exit would fill the pipe and
    // block, not fail.
    close(replies_pipe[0]);
    // A program that stops reading early gives EPIPE here, not a signal.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    size_t last_line = replies.size();
    const bool wait_for_last_line = options.measure_peak || options.while_waiting;
    if (wait_for_last_line && !replies.empty()) {
      // The search starts before the final line end. For "a\nb\nY\n" (6 bytes) it starts at index
      // 4 and finds index 3, so "a\nb\n" goes out first and "Y\n" is held back. With a single line
      // nothing is found and all of it is held back.
      last_line = replies.rfind('\n', replies.size() - 2);
      last_line = last_line == std::string::npos ? 0 : last_line + 1;
    }
    bool open_side = write_all(replies_pipe[1], replies.substr(0, last_line));
    if (open_side && wait_for_last_line) {
      // Also called when only while_waiting is set, because this call is what waits for the
      // program to reach its question.
      const long peak_kb = peak_while_waiting(pid, replies_pipe[1]);
      if (options.measure_peak) result.peak_rss_kb = peak_kb;
    }
    if (open_side && options.while_waiting) options.while_waiting();
    // Without a wait the first write has sent everything, and this one sends an empty string.
    if (open_side) write_all(replies_pipe[1], replies.substr(last_line));
    // Gives the program its end of file; without it, a program that reads on would keep the
    // waitpid() below waiting.
    close(replies_pipe[1]);
    // Restored only after the last write to the pipe, since until then SIGPIPE could end the test
    // process.
    sigaction(SIGPIPE, &saved, nullptr);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  result.status = decode_status(wait_status);
  if (options.stdout_path.empty()) result.out = slurp(out_path);
  result.err = slurp(err_path);
  std::remove(in_path.c_str());
  if (options.stdout_path.empty()) std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  if (!copy_path.empty()) std::remove(copy_path.c_str());
  return result;
}

RunResult Workdir::run_on_terminal(const std::vector<std::string>& reply_lines) const {
  const std::string err_path = at(".stderr");
  const std::string bin = program();
  int master = -1;
  // The child gets the terminal as standard input, output and error at once; only the error stream
  // is moved to a file afterwards.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // No echo and no output processing: the captured bytes are the program's own.
    termios t;
    tcgetattr(0, &t);
    // With echo on, the typed replies would show up among the captured output.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // Output processing would turn each LF into CR LF.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(0, TCSANOW, &t);
    if (chdir(path_.c_str()) != 0) _exit(126);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0) _exit(126);
    dup2(err, 2);
    execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  RunResult result;
  // The program does not announce a question, so 300 ms without output is taken to mean that it
  // waits for a reply.
  bool open_side = drain(master, result.out, 300);
  for (const std::string& line : reply_lines) {
    if (!open_side) break;
    std::string typed = line;
    // 0x04 is Ctrl-D, which the terminal turns into end of file at the start of a line; a line end
    // after it would be further input.
    if (typed != "\x04") typed += "\n";
    if (::write(master, typed.data(), typed.size()) < 0) break;
    open_side = drain(master, result.out, 300);
  }
  while (open_side) open_side = drain(master, result.out, 2000);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  // Closed only after the wait, as closing the master earlier would hang up the terminal and could
  // kill the program with SIGHUP.
  close(master);
  result.status = decode_status(wait_status);
  result.err = slurp(err_path);
  std::remove(err_path.c_str());
  return result;
}

std::string redirected_console(const std::vector<std::string>& lines) {
  // Redirected output: no line-control byte shown, every later line
  // preceded by CR LF, the last line end written when the run ends.
  std::string out;
  // Line ends go between lines, so {"a", "b"} gives "a\r\nb" and the return adds the last one.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i];
  }
  return out + "\r\n";
}

std::string redirected_console_with_report(const std::vector<std::string>& lines, const std::string& average_line) {
  std::vector<std::string> all = lines;
  all.insert(all.end(), {"", "", ""});  // the driver's three empty lines
  std::string out = redirected_console(all);
  // Together with the four line ends added below, seven separate the last dialogue line from the
  // average line: one ends that line, six make the empty lines.
  out.resize(out.size() - 2);  // the line end still owed goes to the report's first line
  // The report: three empty lines, the average line, two empty lines.
  out += "\r\n\r\n\r\n\r\n" + average_line.substr(1) + "\r\n\r\n\r\n";
  return out;
}

std::vector<SystemCall> traced_calls(const std::string& trace) {
  std::vector<SystemCall> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const size_t paren = line.find('(');
    if (paren == std::string::npos || line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0) continue;
    SystemCall call;
    // The name is all text before the first parenthesis, so a process number at the start of a log
    // line would become part of it.
    call.name = line.substr(0, paren);
    // Counting starts at 1 for each name: openat, read, openat are numbered 1, 1, 2.
    call.occurrence = ++seen[call.name];
    call.line = line;
    calls.push_back(call);
  }
  return calls;
}

std::string strace(const std::string& arguments) {
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  std::string options = sanitizer_options != nullptr ? sanitizer_options : "";
  // Options are separated by colons and a later one overrides an earlier one, so this goes last
  // and the caller's other settings stay.
  options += options.empty() ? "detect_leaks=0" : ":detect_leaks=0";
  // The result is meant for a shell command line, so the options are quoted the same way as in
  // shell_quote(). With -E the variable is set for the traced program only.
  std::string quoted = "'";
  for (char c : options) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "strace -qq -E ASAN_OPTIONS=" + quoted + "' " + arguments;
}

}  // namespace e2e
