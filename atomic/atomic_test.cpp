// The atomic output: whole files or none, permissions kept, standard
// output, and two writers of one target.
#include "atomic/atomic.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs atomic::Output and check_target() against real files in a fresh directory under /tmp, which
// SetUp creates and TearDown removes. Most tests write through an Output, then check the target's
// content with read() and the whole directory with names(), so that a leftover temporary shows up
// as an extra entry. Cases that change process-wide state restore it or run in a forked child:
// standard output is redirected and put back, and the file size limit is set only in a child.
// Children report through their exit status, which the parent collects with waitpid.
class AtomicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qarlent-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Every name in the directory, hidden ones included.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    DIR* directory = ::opendir(dir_.c_str());
    for (dirent* entry; (entry = ::readdir(directory)) != nullptr;) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") found.push_back(name);
    }
    ::closedir(directory);
    std::sort(found.begin(), found.end());
    return found;
  }
  static mode_t mode_of(const std::string& path) {
    struct stat attributes;
    EXPECT_EQ(::stat(path.c_str(), &attributes), 0);
    return attributes.st_mode & 07777;
  }

  std::string dir_;
};

TEST_F(AtomicTest, NewFileAppearsWholeWithTheModeOfANewFileAndNothingBeside) {
  atomic::Output output;
  std::string problem;
  ASSERT_TRUE(output.open(at("answer.dat"), problem)) << problem;
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "row " + std::to_string(i) + "\r\n";  // several write blocks
  // substr stops at the end of the string, so the last piece may be shorter than 1000 bytes.
  for (size_t at = 0; at < expected.size(); at += 1000) ASSERT_TRUE(output.write(expected.substr(at, 1000), problem));
  // names() lists hidden entries too, so this expects the unnamed file of open(); a named
  // temporary would be listed here.
  EXPECT_TRUE(names().empty()) << "the target appeared before the commit";
  ASSERT_TRUE(output.commit(problem)) << problem;
  EXPECT_EQ(read(at("answer.dat")), expected);
  EXPECT_EQ(names(), std::vector<std::string>{"answer.dat"});
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(at("answer.dat")), 0666 & ~mask);
}

TEST_F(AtomicTest, ExistingTargetKeepsItsPermissionsAndIsReplacedWhole) {
  // The old content is longer on purpose: writing over it in place would leave its tail after
  // "new\n".
  write(at("answer.dat"), "old content, longer than the new one\n");
  // 0640 differs from the 0644 that a new file gets under the common mask 022, so a mode that was
  // not carried over is noticed.
  ASSERT_EQ(::chmod(at("answer.dat").c_str(), 0640), 0);
  atomic::Output output;
  std::string problem;
  ASSERT_TRUE(output.open(at("answer.dat"), problem)) << problem;
  ASSERT_TRUE(output.write("new\n", problem));
  // Read between write() and commit(), when the target must still hold its old content.
  EXPECT_EQ(read(at("answer.dat")), "old content, longer than the new one\n");
  ASSERT_TRUE(output.commit(problem)) << problem;
  EXPECT_EQ(read(at("answer.dat")), "new\n");
  EXPECT_EQ(mode_of(at("answer.dat")), 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"answer.dat"});
}

TEST_F(AtomicTest, AbandonedOutputLeavesTheTargetAndNoTemporary) {
  write(at("answer.dat"), "old\n");
  {
    atomic::Output output;
    std::string problem;
    ASSERT_TRUE(output.open(at("answer.dat"), problem)) << problem;
    // 200000 bytes exceed the 65536-byte buffer, so write() sends them straight to the temporary,
    // and the destructor has a file with real data to discard.
    ASSERT_TRUE(output.write(std::string(200000, 'x'), problem));
  }  // destroyed without a commit
  EXPECT_EQ(read(at("answer.dat")), "old\n");
  EXPECT_EQ(names(), std::vector<std::string>{"answer.dat"});
}

TEST_F(AtomicTest, SymbolicLinkStaysALinkAndItsFileIsReplaced) {
  write(at("real.dat"), "old\n");
  // The link's text is relative and is resolved from the link's own directory, not from the
  // directory the test runs in.
  ASSERT_EQ(::symlink("real.dat", at("link.dat").c_str()), 0);
  atomic::Output output;
  std::string problem;
  ASSERT_TRUE(output.open(at("link.dat"), problem)) << problem;
  ASSERT_TRUE(output.write("new\n", problem));
  ASSERT_TRUE(output.commit(problem)) << problem;
  struct stat attributes;
  // lstat looks at the link itself; stat would follow it and could not tell whether the rename had
  // replaced the link.
  ASSERT_EQ(::lstat(at("link.dat").c_str(), &attributes), 0);
  EXPECT_TRUE(S_ISLNK(attributes.st_mode));
  EXPECT_EQ(read(at("real.dat")), "new\n");
}

TEST_F(AtomicTest, DashWritesStandardOutput) {
  const std::string capture = at("captured");
  const int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Keeps a second descriptor for the real standard output, so that it can be put back after the
  // redirection.
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  std::string problem;
  bool done = false;
  {
    atomic::Output output;
    // The result is only stored here and asserted after the restore, since a failed ASSERT returns
    // at once and would leave standard output redirected.
    done = output.open("-", problem) && output.write("to standard output\n", problem) && output.commit(problem);
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fd);
  ASSERT_TRUE(done) << problem;
  EXPECT_EQ(read(capture), "to standard output\n");
  // Only the capture file may exist: "-" must not lead to a temporary or to a file of that name.
  EXPECT_EQ(names(), std::vector<std::string>{"captured"});
}

TEST_F(AtomicTest, TargetsThatCannotBeReplacedAreRefusedBeforeAnythingIsCreated) {
  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("nowhere/x", at("dangling").c_str()), 0);
  // Each row pairs a target with the exact message expected, which also fixes the order of the
  // checks: a missing directory is reported as such, before its permissions are looked at.
  const struct {
    std::string target;
    std::string problem;
  } cases[] = {
      {at("folder"), "'" + at("folder") + "' is a directory"},
      {"/dev/null", "'/dev/null' is not a regular file (use '-' for standard output)"},
      {at("missing/answer.dat"), "cannot write '" + at("missing/answer.dat") + "': its directory '" + at("missing") +
                                     "': No such file or directory"},
      {at("dangling"), "'" + at("dangling") + "' is a symbolic link that leads nowhere: No such file or directory"},
      {"", "the output file name is empty"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(atomic::check_target(c.target, problem)) << c.target;
    EXPECT_EQ(problem, c.problem);
  }
  std::string problem;
  EXPECT_TRUE(atomic::check_target(at("new.dat"), problem)) << problem;
  EXPECT_TRUE(atomic::check_target("-", problem)) << problem;
  atomic::Output output;
  // open() is called without check_target() first, so it has to report the missing directory
  // itself, when creating the temporary fails.
  EXPECT_FALSE(output.open(at("missing/answer.dat"), problem));
  EXPECT_EQ(problem, "cannot create a file beside '" + at("missing/answer.dat") + "': No such file or directory");
  // Only the two entries made by the test remain, so neither the checks nor the failed open()
  // created anything.
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "folder"}));
}

TEST_F(AtomicTest, FileSizeLimitIsAFailedWriteNotTheEndOfTheProcess) {
  // In a child, whose limit the test's other files never meet.
  const std::string target = at("answer.dat");
  write(target, "old rows\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Both the soft and the hard limit are 4096 bytes, far below the 131072 written, so the first
    // write can be only partial and the following one fails with EFBIG.
    const rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    atomic::Output output;
    std::string problem;
    // The && chain stops at the failing step and leaves its message in problem; the child exits
    // with 0 only if that is the expected "File too large".
    const bool written =
        output.open(target, problem) && output.write(std::string(1 << 17, 'x'), problem) && output.commit(problem);
    ::_exit(!written && problem == "cannot write '" + target + "': File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exceeding the limit raises SIGXFSZ, which ends a process by default; a child ended by it fails
  // here and the signal number is shown.
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "the write failed with another problem";
  EXPECT_EQ(read(target), "old rows\n");
  EXPECT_EQ(names(), std::vector<std::string>{"answer.dat"});
}

// Two processes writing the same target at once: it ends as exactly one of
// the two complete contents, never a mixture or a part.
TEST_F(AtomicTest, TwoWritersAtOnceLeaveOneWholeContent) {
  const std::string target = at("answer.dat");
  // 3 << 20 is 3145728 bytes of a single letter, so any mixture of the two writers differs from
  // both expected strings.
  auto content = [](char fill) { return std::string(3 << 20, fill); };
  // The first round creates the target, and the later ones replace the file left by the round
  // before.
  for (int round = 0; round < 5; ++round) {
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
      // Both children are started before either is waited for, so that their writes can overlap.
      children[w] = ::fork();
      ASSERT_GE(children[w], 0);
      if (children[w] == 0) {
        atomic::Output output;
        std::string problem;
        const std::string bytes = content(w == 0 ? 'a' : 'b');
        bool ok = output.open(target, problem);
        // Sixteen pieces of 4096 bytes fill the 65536-byte buffer exactly; the seventeenth causes
        // the first flush, so each child makes many separate writes.
        for (size_t at = 0; ok && at < bytes.size(); at += 4096) ok = output.write(bytes.substr(at, 4096), problem);
        ok = ok && output.commit(problem);
        ::_exit(ok ? 0 : 1);
      }
    }
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string result = read(target);
    EXPECT_TRUE(result == content('a') || result == content('b')) << "round " << round << ": " << result.size();
    // The losing writer's file must be gone as well: the later rename replaces the earlier one,
    // and no hidden name stays behind.
    EXPECT_EQ(names(), std::vector<std::string>{"answer.dat"});
  }
}

}  // namespace
