// SPDX-License-Identifier: GPL-2.0-or-later
//
// Programs started by the tests: the game itself, X tools, the network
// peers. Each runs with its standard input empty and its output in a file,
// and one still running when its owner goes is killed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

using Env = std::map<std::string, std::optional<std::string>>;  // nothing: unset

inline std::string TempPath(const std::string& name) {
  static int serial = 0;
  return ::testing::TempDir() + "worm_test_" + std::to_string(getpid()) + "_" +
         std::to_string(++serial) + "_" + name;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program started by a test, its standard input empty, its output in a
// file. One still running when the object goes is killed.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, const Env& env = {})
      : output_path_(TempPath("output")) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
      if (value) {
        vars[name] = *value;
      } else {
        vars.erase(name);
      }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int failed = posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) pid_ = -1;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::remove(output_path_.c_str());
  }

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Sends `signal` to the program while it runs (SIGKILL ends it at once).
  void Signal(int signal) const {
    if (pid_ > 0 && !status_) kill(pid_, signal);
  }
  [[nodiscard]] bool started() const { return pid_ > 0; }

  // The exit status once the program has ended (128 + the signal that ended
  // it), waiting no longer than `patience`; nothing while it still runs.
  std::optional<int> Finish(
      std::chrono::steady_clock::duration patience = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (pid_ > 0 && !status_) {
      int raw = 0;
      const pid_t done = waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      } else if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return status_;
  }

  [[nodiscard]] std::string Output() const { return ReadFile(output_path_); }

 private:
  std::string output_path_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Ran {
  std::optional<int> status;
  std::string output;
};

inline Ran RunToEnd(const std::vector<std::string>& argv, const Env& env = {}) {
  Child child(argv, env);
  Ran ran;
  ran.status = child.Finish();
  ran.output = child.Output();
  return ran;
}

}  // namespace platform
