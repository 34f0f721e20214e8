// The atomic output: whole files or none, permissions kept, standard
// output, and two writers of one target.
#include "atomic/atomic.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the atomic output class against real files in a temporary directory made fresh for each
// test. A test opens an output on a target, writes bytes and commits, then compares the target's
// content, its mode and the full directory listing with what is expected. The listing includes
// hidden entries, so a forgotten temporary fails a test just as wrong content does. Tests that
// lower the file size limit or need competing writers fork children, which report through their
// exit status because a failed expectation in a child would not reach the parent's results.
class AtomicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so this has to be a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/qarlent-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  // A file that cannot be opened reads as an empty string, so comparing with non-empty expected
  // content also proves that the file exists.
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
    // readdir promises no order; sorting lets tests compare with a fixed list, which must itself
    // be written in sorted order.
    std::sort(found.begin(), found.end());
    return found;
  }
  static mode_t mode_of(const std::string& path) {
    struct stat attributes;
    EXPECT_EQ(::stat(path.c_str(), &attributes), 0);
    // The mask drops the file type and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky.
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
  // The text is 48890 bytes, so this makes 49 calls, the last with 890 bytes, and rows are split
  // across calls. The loop's `at` hides the fixture's at() until the loop ends.
  for (size_t at = 0; at < expected.size(); at += 1000) ASSERT_TRUE(output.write(expected.substr(at, 1000), problem));
  // As names() lists hidden entries too, this also requires that no temporary is visible under a
  // name before the commit.
  EXPECT_TRUE(names().empty()) << "the target appeared before the commit";
  ASSERT_TRUE(output.commit(problem)) << problem;
  EXPECT_EQ(read(at("answer.dat")), expected);
  EXPECT_EQ(names(), std::vector<std::string>{"answer.dat"});
  // The mask can be read through umask only by setting it, so it is set to 0 and put back at once.
  // With a mask of 022 the expected mode below is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(at("answer.dat")), 0666 & ~mask);
}

TEST_F(AtomicTest, ExistingTargetKeepsItsPermissionsAndIsReplacedWhole) {
  // Longer than the replacement on purpose: writing over the file in place without truncating it
  // would leave a tail of the old text behind.
  write(at("answer.dat"), "old content, longer than the new one\n");
  // 0640 differs from the 0644 that a new file gets under the common mask 022, so the later check
  // can tell a kept mode from a default one.
  ASSERT_EQ(::chmod(at("answer.dat").c_str(), 0640), 0);
  atomic::Output output;
  std::string problem;
  ASSERT_TRUE(output.open(at("answer.dat"), problem)) << problem;
  ASSERT_TRUE(output.write("new\n", problem));
  // Written but not committed: a reader of the target must still see the old content.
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
    ASSERT_TRUE(output.write(std::string(200000, 'x'), problem));
  }  // destroyed without a commit
  EXPECT_EQ(read(at("answer.dat")), "old\n");
  EXPECT_EQ(names(), std::vector<std::string>{"answer.dat"});
}

TEST_F(AtomicTest, SymbolicLinkStaysALinkAndItsFileIsReplaced) {
  write(at("real.dat"), "old\n");
  // The link's text is relative, so it resolves against the directory that holds the link and not
  // the test's working directory.
  ASSERT_EQ(::symlink("real.dat", at("link.dat").c_str()), 0);
  atomic::Output output;
  std::string problem;
  ASSERT_TRUE(output.open(at("link.dat"), problem)) << problem;
  ASSERT_TRUE(output.write("new\n", problem));
  ASSERT_TRUE(output.commit(problem)) << problem;
  struct stat attributes;
  // lstat looks at the link itself; stat would follow it and report a regular file even when the
  // link had survived.
  ASSERT_EQ(::lstat(at("link.dat").c_str(), &attributes), 0);
  EXPECT_TRUE(S_ISLNK(attributes.st_mode));
  EXPECT_EQ(read(at("real.dat")), "new\n");
}

TEST_F(AtomicTest, DashWritesStandardOutput) {
  const std::string capture = at("captured");
  const int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Keeps the real standard output so it can be restored. Until then no ASSERT is used, since a
  // fatal failure returns from the test at once and would leave later output going into the
  // capture file; the outcome is held in `done` and asserted after the restore.
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  std::string problem;
  bool done = false;
  {
    atomic::Output output;
    done = output.open("-", problem) && output.write("to standard output\n", problem) && output.commit(problem);
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fd);
  ASSERT_TRUE(done) << problem;
  EXPECT_EQ(read(capture), "to standard output\n");
  EXPECT_EQ(names(), std::vector<std::string>{"captured"});
}

TEST_F(AtomicTest, TargetsThatCannotBeReplacedAreRefusedBeforeAnythingIsCreated) {
  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("nowhere/x", at("dangling").c_str()), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at("socket").c_str());
  // Binding is enough to create the socket's file; nothing needs to listen or connect.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Each target is paired with its exact message. For the dangling link the message gives the
  // destination resolved against the link's directory, so the text `nowhere/x` is expected as a
  // full path.
  const struct {
    std::string target;
    std::string problem;
  } cases[] = {
      {at("folder"), "'" + at("folder") + "' is a directory"},
      {at("socket"), "'" + at("socket") + "' is not a regular file, a character device or a FIFO"},
      {at("missing/answer.dat"), "cannot write '" + at("missing/answer.dat") + "': its directory '" + at("missing") +
                                     "': No such file or directory"},
      {at("dangling"),
       "'" + at("dangling") + "' is a symbolic link to '" + at("nowhere/x") + "', which does not exist"},
      {"", "the output file name is empty"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(atomic::check_target(c.target, problem)) << c.target;
    EXPECT_EQ(problem, c.problem);
  }
  ::close(listener);
  std::string problem;
  EXPECT_TRUE(atomic::check_target(at("new.dat"), problem)) << problem;
  EXPECT_TRUE(atomic::check_target("-", problem)) << problem;
  EXPECT_TRUE(atomic::check_target("/dev/null", problem)) << problem;
  atomic::Output output;
  // Opening without the check beforehand must refuse as well; its message for the same missing
  // directory is worded differently from check_target's.
  EXPECT_FALSE(output.open(at("missing/answer.dat"), problem));
  EXPECT_EQ(problem, "cannot open the directory of '" + at("missing/answer.dat") + "': No such file or directory");
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "folder", "socket"}));
}

// The dialogue's read-only mark: no write permission for the owner.
TEST_F(AtomicTest, WriteProtectedTargetIsRefusedAndUntouched) {
  write(at("answer.dat"), "old\n");
  ASSERT_EQ(::chmod(at("answer.dat").c_str(), 0444), 0);
  ASSERT_EQ(::symlink("answer.dat", at("link.dat").c_str()), 0);
  // Through the link the refusal comes from the mode of the file it points to, yet the message
  // names the path as the caller gave it.
  for (const char* name : {"answer.dat", "link.dat"}) {
    std::string problem;
    EXPECT_TRUE(atomic::check_target(at(name), problem)) << "left to the opening, whose failure is status 12";
    atomic::Output output;
    EXPECT_FALSE(output.open(at(name), problem));
    EXPECT_EQ(problem, "cannot replace '" + at(name) + "': it is write-protected (no write permission for its owner)");
  }
  EXPECT_EQ(read(at("answer.dat")), "old\n");
  EXPECT_EQ(mode_of(at("answer.dat")), 0444u);
  EXPECT_EQ(names(), (std::vector<std::string>{"answer.dat", "link.dat"}));
}

// The temporary's name is short whatever the target's: a 255-byte name
// (the file system's limit) is written like any other.
TEST_F(AtomicTest, LongestNameFitsItsTemporary) {
  const std::string name(255, 'n');
  write(at(name), "old\n");
  atomic::Output output;
  std::string problem;
  ASSERT_TRUE(output.open(at(name), problem)) << problem;
  ASSERT_TRUE(output.write("new\n", problem) && output.commit(problem)) << problem;
  EXPECT_EQ(read(at(name)), "new\n");
  EXPECT_EQ(names(), std::vector<std::string>{name});
  // The prefix is a bare file name of fixed length. With an eight-character ending, as in the
  // leftovers test below, the temporary's name has 34 characters, well under 255.
  EXPECT_EQ(atomic::temporary_prefix(at(name)).size(), 26u);
}

// What a run killed with SIGKILL leaves (an unlocked temporary of the
// target's pattern) goes at the next run on that target; a temporary that
// a live run holds locked, other targets' and other names stay.
TEST_F(AtomicTest, LeftoversOfTheTargetAreRemovedButNotALiveRunsOrOthers) {
  const std::string prefix = atomic::temporary_prefix(at("answer.dat"));
  const std::string other = atomic::temporary_prefix(at("other.dat"));
  ASSERT_NE(prefix, other);
  // One name for each case: `stale` matches and is unlocked, `held` matches but is locked below,
  // `foreign` carries another target's prefix, and `unlike` has the right prefix but an ending
  // that does not fit the pattern.
  const std::string stale = prefix + "aaaaaaaa", held = prefix + "bbbbbbbb", foreign = other + "cccccccc",
                    unlike = prefix + "dddddddd.txt", own = "answer.dat";
  for (const std::string& name : {stale, held, foreign, unlike, own}) write(at(name), "x");
  // flock belongs to the open file description, so this lock conflicts with any other opening of
  // the file, even in this same process. That lets the test play the live run itself, provided the
  // descriptor stays open until the commit is done.
  const int lock = ::open(at(held).c_str(), O_RDONLY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  atomic::Output output;
  std::string problem;
  ASSERT_TRUE(output.open(at("answer.dat"), problem) && output.write("new\n", problem) && output.commit(problem))
      << problem;
  ::close(lock);
  std::vector<std::string> expected = {held, foreign, unlike, own};
  // The order of the two prefixes is not known here, so the list is sorted the way names() sorts.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

// A character device and a FIFO are written directly: nothing beside them.
TEST_F(AtomicTest, DevicesAndFifosAreWrittenDirectly) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  // The reader comes first because opening a FIFO for writing waits, or fails when non-blocking,
  // while nobody reads. O_NONBLOCK lets this opening return without a writer.
  const int reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string problem;
  for (const std::string& target : {std::string("/dev/null"), at("fifo")}) {
    atomic::Output output;
    ASSERT_TRUE(output.open(target, problem) && output.write("through\n", problem) && output.commit(problem))
        << problem;
  }
  // Zero-filled and larger than the message, so the 8 bytes read are followed by a terminator for
  // the string comparison.
  char got[32] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 8);
  EXPECT_STREQ(got, "through\n");
  ::close(reader);
  // A pipe by its /dev/fd name: the link leads to no file name of its own.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    atomic::Output output;
    const std::string target = "/dev/fd/" + std::to_string(ends[1]);
    ASSERT_TRUE(atomic::check_target(target, problem)) << problem;
    ASSERT_TRUE(output.open(target, problem) && output.write("piped\n", problem) && output.commit(problem)) << problem;
  }
  ::close(ends[1]);
  char piped[32] = {};
  EXPECT_EQ(::read(ends[0], piped, sizeof piped), 6);
  EXPECT_STREQ(piped, "piped\n");
  ::close(ends[0]);
  EXPECT_EQ(names(), std::vector<std::string>{"fifo"});
}

TEST_F(AtomicTest, FileSizeLimitIsAFailedWriteNotTheEndOfTheProcess) {
  // In a child, whose limit the test's other files never meet.
  const std::string target = at("answer.dat");
  write(target, "old rows\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // as every program does at its start (atomic/program.h)
    // 4096 bytes against a write of 131072, so the limit is certain to be met. The hard limit is
    // lowered too, and an unprivileged process could not raise it again.
    const rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    atomic::Output output;
    std::string problem;
    // The chain stops at the first step that fails, so the error may surface in the write or in
    // the commit; either way `problem` must hold the same message.
    const bool written =
        output.open(target, problem) && output.write(std::string(1 << 17, 'x'), problem) && output.commit(problem);
    ::_exit(!written && problem == "cannot write '" + target + "': File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // A child ended by a signal counts as -1 here, so it cannot pass for an exit with status 0.
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "the write failed with another problem";
  EXPECT_EQ(read(target), "old rows\n");
  EXPECT_EQ(names(), std::vector<std::string>{"answer.dat"});
}

// Two processes writing the same target at once: it ends as exactly one of
// the two complete contents, never a mixture or a part.
TEST_F(AtomicTest, TwoWritersAtOnceLeaveOneWholeContent) {
  const std::string target = at("answer.dat");
  // 3 MiB of one repeated letter: a mixture shows as a foreign letter and a part as a wrong
  // length.
  auto content = [](char fill) { return std::string(3 << 20, fill); };
  // Nothing forces the two children to overlap, so several rounds give them more chances. The
  // first round creates the target; the later ones replace it.
  for (int round = 0; round < 5; ++round) {
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
      children[w] = ::fork();
      ASSERT_GE(children[w], 0);
      if (children[w] == 0) {
        atomic::Output output;
        std::string problem;
        const std::string bytes = content(w == 0 ? 'a' : 'b');
        bool ok = output.open(target, problem);
        // 768 pieces of 4096 bytes, which stretches the time in which the other writer can
        // interfere.
        for (size_t at = 0; ok && at < bytes.size(); at += 4096) ok = output.write(bytes.substr(at, 4096), problem);
        ok = ok && output.commit(problem);
        ::_exit(ok ? 0 : 1);
      }
    }
    // Both children must have ended before the target is read, or the second commit could still be
    // pending.
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string result = read(target);
    EXPECT_TRUE(result == content('a') || result == content('b')) << "round " << round << ": " << result.size();
    EXPECT_EQ(names(), std::vector<std::string>{"answer.dat"});
  }
}

}  // namespace

// A batch: leftovers of every target removed in one scan, the outputs
// written on threads, committed together; one whose write failed (the file
// size limit) keeps its old target while the others are replaced.
TEST_F(AtomicTest, BatchReplacesEachTargetAndAFailedOneKeepsItsOld) {
  const std::string stale = atomic::temporary_prefix(at("a.dat")) + "aaaaaaaa";
  write(at(stale), "x");
  write(at("b.dat"), "old b\n");
  write(at("big.dat"), "old big\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The positions matter: index 2 is the output made to fail, and index 3 is a device that is
    // written directly within the same batch.
    const std::vector<std::string> targets = {at("a.dat"), at("b.dat"), at("big.dat"), "/dev/null"};
    atomic::remove_leftovers(targets);
    std::vector<atomic::Output> outputs(targets.size());
    std::vector<std::thread> threads;
    std::vector<std::string> problems(targets.size());
    // char rather than bool: vector<bool> packs neighbours into shared bytes, so threads setting
    // different elements would race. All these vectors get their full size before the threads
    // start, and each thread touches only its own index, so no lock is needed.
    std::vector<char> written(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
      // The index is captured by value because the loop goes on changing it; the rest is captured
      // by reference and outlives the threads, which are joined below.
      threads.emplace_back([&, i] {
        const std::string bytes = i == 2 ? std::string(1 << 17, 'x') : "new " + std::to_string(i) + "\n";
        written[i] = outputs[i].open_in_batch(targets[i], problems[i]) && outputs[i].write(bytes, problems[i]) &&
                     outputs[i].write_out(problems[i]);
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<atomic::Output*> committed;
    // The failed output is handed over as well; its result must then be non-empty, while an empty
    // string stands for a replaced target.
    for (size_t i = 0; i < targets.size(); ++i) committed.push_back(&outputs[i]);
    std::vector<std::string> results;
    atomic::commit_together(committed, results);
    const bool as_expected = written[0] && written[1] && !written[2] && written[3] && results[0].empty() &&
                             results[1].empty() && !results[2].empty() && results[3].empty();
    ::_exit(as_expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read(at("a.dat")), "new 0\n");
  EXPECT_EQ(read(at("b.dat")), "new 1\n");
  EXPECT_EQ(read(at("big.dat")), "old big\n");
  // The leftover planted for a.dat is gone, and the failed output has left no temporary of its
  // own.
  EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "b.dat", "big.dat"}));
}
