// Runs the built qarlent with arguments in a scratch directory, standard
// output and standard error captured byte for byte.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli_test {

struct Ran {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

inline std::string program() {
  const char* path = std::getenv("QARLENT_BIN");
  if (path == nullptr) throw std::runtime_error("QARLENT_BIN is not set");
  return path;
}

// A fresh directory, removed with what it holds.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/qarlent-cli-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~Scratch() { (void)std::system(("rm -rf '" + path_ + "'").c_str()); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // Every entry but the run captures, with a regular file's bytes (a
  // directory shows as "(directory)"): what a run must leave unchanged.
  std::map<std::string, std::string> entries() const {
    std::map<std::string, std::string> found;
    DIR* directory = ::opendir(path_.c_str());
    if (directory == nullptr) throw std::runtime_error("opendir");
    for (dirent* entry; (entry = ::readdir(directory)) != nullptr;) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name.rfind(".stdin", 0) == 0 || name.rfind(".stdout", 0) == 0 ||
          name.rfind(".stderr", 0) == 0) {
        continue;
      }
      struct stat attributes;
      const bool is_directory = ::lstat(at(name).c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode);
      found[name] = is_directory ? "(directory)" : read(name);
    }
    ::closedir(directory);
    return found;
  }

  // Runs `program` (qarlent by default) here with `arguments` and `input`
  // as standard input.
  Ran run(const std::vector<std::string>& arguments, const std::string& input = "",
          const std::string& binary = program()) const {
    const pid_t child = start(arguments, input, binary, "");
    return finish(child, "");
  }

  // Starts the program without waiting; `tag` keeps the captures of runs
  // at the same time apart. finish() waits for it and collects them.
  pid_t start(const std::vector<std::string>& arguments, const std::string& input, const std::string& binary,
              const std::string& tag) const {
    write(".stdin" + tag, input);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
      if (::chdir(path_.c_str()) != 0) ::_exit(126);
      const int in = ::open((".stdin" + tag).c_str(), O_RDONLY);
      const int out = ::open((".stdout" + tag).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open((".stderr" + tag).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::unlink((".stdin" + tag).c_str());
      std::vector<char*> argv;
      std::string name = binary;
      argv.push_back(name.data());
      std::vector<std::string> copies = arguments;
      for (std::string& argument : copies) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    return child;
  }

  Ran finish(pid_t child, const std::string& tag) const {
    int status = 0;
    ::waitpid(child, &status, 0);
    Ran ran;
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.out = read(".stdout" + tag);
    ran.err = read(".stderr" + tag);
    ::unlink(at(".stdout" + tag).c_str());
    ::unlink(at(".stderr" + tag).c_str());
    ::unlink(at(".stdin" + tag).c_str());
    return ran;
  }

 private:
  std::string path_;
};

}  // namespace cli_test
