// Drives the program over --stdio and the radio-sim program from tests: child
// processes with pipes, the simulator's control lines, the program's JSON lines.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ui/core/json.hpp"

extern char** environ;

namespace testing_support {

using ui::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline constexpr auto kReplyTimeout = 20s;

// A child process with pipes to its standard input and output; terminated and reaped
// on destruction if it is still running.
struct SpawnOptions {
  std::vector<std::string> env;  // NAME=VALUE added to the test's environment
  bool closedStdin = false;      // start without a standard input at all
  std::string stderrPath;        // standard error to this file instead of the test's
};

// The argv / envp form of `strings`, which must outlive it.
inline std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The exit status of child `pid` (128 + the signal that ended it) once it has ended
// within the timeout; the child is reaped.
inline std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options = {}) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.closedStdin) {
      posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    } else {
      posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!options.stderrPath.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), options.env.begin(), options.env.end());
    auto argv = pointers(argStrings);
    auto envp = pointers(envStrings);
    int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
  }

  ~ChildProcess() {
    closeInput();
    if (!exitStatus_) {
      ::kill(pid_, SIGTERM);
      if (!wait(5s)) ::kill(pid_, SIGKILL);
      wait(5s);
    }
    ::close(stdout_);
  }

  void writeLine(const std::string& line) {
    std::string text = line + "\n";
    ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  void closeInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // The next line of standard output, or nothing at its end or after the timeout.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd fd{stdout_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void signal(int number) { ::kill(pid_, number); }

  // The exit status once the process has ended within the timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    if (!exitStatus_) exitStatus_ = waitForExit(pid_, timeout);
    return exitStatus_;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
  std::optional<int> exitStatus_;
};

// The radio-sim program: its pseudo-terminal and its control lines.
class RadioSim {
 public:
  explicit RadioSim(std::vector<std::string> args = {}) : process_(RADIO_SIM_BINARY, args) {
    auto path = process_.readLine(kReplyTimeout);
    if (!path) throw std::runtime_error("radio-sim did not print its pseudo-terminal");
    ptyPath_ = *path;
  }

  const std::string& ptyPath() const { return ptyPath_; }

  // Runs one control command; its answer line.
  std::string control(const std::string& line) {
    process_.writeLine(line);
    return process_.readLine(kReplyTimeout).value_or("(no answer)");
  }

  void setBytes(std::uint32_t address, const std::string& hex) {
    ASSERT_EQ(control("set " + std::to_string(address) + " " + hex), "ok");
  }

  // `size` bytes of the simulator's memory from `address`.
  std::vector<std::uint8_t> bytes(std::uint32_t address, std::size_t size) {
    const std::string answer = control("get " + std::to_string(address) + " " + std::to_string(size));
    EXPECT_EQ(answer.substr(0, 3), "ok ") << answer;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 3; i + 1 < answer.size(); i += 2) {
      out.push_back(static_cast<std::uint8_t>(std::stoi(answer.substr(i, 2), nullptr, 16)));
    }
    return out;
  }

 private:
  ChildProcess process_;
  std::string ptyPath_;
};

// The program's environment with its cache directory (and so its start-up log) in `dir`.
inline SpawnOptions isolatedCache(const fs::path& dir) {
  SpawnOptions options;
  options.env.push_back("XDG_CACHE_HOME=" + dir.string());
  return options;
}

// A journal event with this level and message, whatever its number and time.
MATCHER_P2(JournalLine, level, message, "") {
  return arg["event"] == "journal" && arg["payload"]["level"] == level && arg["payload"]["message"] == message;
}

inline std::vector<std::string> withStdio(std::vector<std::string> options) {
  options.insert(options.begin(), "--stdio");
  return options;
}

// The program under --stdio: calls by id, events collected on the way.
class CpsProgram {
 public:
  // `options` follow --stdio (for example --demo).
  explicit CpsProgram(const fs::path& cacheDir, std::vector<std::string> options = {})
      : process_(TALVEX_CPS_BINARY, withStdio(std::move(options)), isolatedCache(cacheDir)) {}

  // The end of the input is a window close: the program must end cleanly.
  ~CpsProgram() {
    process_.closeInput();
    EXPECT_EQ(process_.wait(10s), 0) << "the program did not end cleanly";
  }

  int send(const std::string& command, const Json& args = Json::object()) {
    int id = nextId_++;
    process_.writeLine(Json{{"id", id}, {"call", command}, {"args", args}}.dump());
    return id;
  }

  void cancel(int id) { process_.writeLine(Json{{"cancel", id}}.dump()); }

  // The answer to call `id`: its result, or its error object under "error".
  Json await(int id) {
    if (auto it = replies_.find(id); it != replies_.end()) {
      Json reply = it->second;
      replies_.erase(it);
      return reply;
    }
    while (auto line = next()) {
      if (!line->contains("id")) continue;
      int got = (*line)["id"];
      if (got == id) return *line;
      replies_[got] = *line;
    }
    ADD_FAILURE() << "no answer to call " << id;
    return Json();
  }

  Json call(const std::string& command, const Json& args = Json::object()) {
    Json reply = await(send(command, args));
    EXPECT_TRUE(reply.contains("result")) << command << ": " << reply.dump();
    return reply.value("result", Json());
  }

  Json callError(const std::string& command, const Json& args = Json::object()) {
    Json reply = await(send(command, args));
    EXPECT_TRUE(reply.contains("error")) << command << ": " << reply.dump();
    return reply.value("error", Json());
  }

  // Waits for the next event `name` whose payload has `key` equal to `value`.
  void awaitEvent(const std::string& name, const std::string& key, const Json& value) {
    while (auto line = next()) {
      if (line->contains("id")) {
        replies_[(*line)["id"].get<int>()] = *line;
        continue;
      }
      if ((*line)["event"] == name && (*line)["payload"].value(key, Json()) == value) return;
    }
    ADD_FAILURE() << "no " << name << " event with " << key << "=" << value.dump();
  }

  // Waits for the next file dialog, answers it with `path` (cancels it when empty) and
  // returns the dialog's request.
  Json answerDialog(const std::string& path) {
    while (auto line = next()) {
      if (line->contains("id")) {
        replies_[(*line)["id"].get<int>()] = *line;
        continue;
      }
      if (!line->contains("dialog")) continue;
      Json answer = {{"dialog", (*line)["dialog"]}};
      if (path.empty()) answer["cancel"] = true; else answer["path"] = path;
      process_.writeLine(answer.dump());
      return *line;
    }
    ADD_FAILURE() << "no file dialog";
    return Json();
  }

  // Runs a command that opens a file dialog and answers it with `path` (cancels it when
  // empty); the reply, with the dialog's request under "dialogRequest".
  Json callWithDialog(const std::string& command, const Json& args, const fs::path& path) {
    int id = send(command, args);
    Json dialog = answerDialog(path.string());
    Json reply = await(id);
    reply["dialogRequest"] = dialog;
    return reply;
  }

  const std::vector<Json>& events() const { return events_; }
  // The file dialogs the program asked for, in order.
  const std::vector<Json>& dialogs() const { return dialogs_; }
  ChildProcess& process() { return process_; }

  // When set, answers every later file dialog as it arrives with the path this returns,
  // or cancels it on nothing; unset, dialogs wait for answerDialog.
  std::function<std::optional<std::string>(const Json& dialog)> dialogAnswer;

  // Answers every later file dialog with `path`.
  void chooseFile(const fs::path& path) {
    dialogAnswer = [path](const Json&) { return std::optional<std::string>(path.string()); };
  }
  // Cancels every later file dialog.
  void cancelDialogs() {
    dialogAnswer = [](const Json&) { return std::optional<std::string>(); };
  }

 private:
  std::optional<Json> next() {
    auto line = process_.readLine(kReplyTimeout);
    if (!line) return std::nullopt;
    Json message = Json::parse(*line, nullptr, false);
    if (message.is_discarded()) {
      ADD_FAILURE() << "not a JSON line: " << *line;
      return Json::object();
    }
    if (message.contains("event")) events_.push_back(message);
    if (message.contains("dialog")) {
      dialogs_.push_back(message);
      if (dialogAnswer) answer(message);
    }
    return message;
  }

  void answer(const Json& dialog) {
    auto path = dialogAnswer(dialog);
    Json reply = path ? Json{{"dialog", dialog["dialog"]}, {"path", *path}}
                      : Json{{"dialog", dialog["dialog"]}, {"cancel", true}};
    process_.writeLine(reply.dump());
  }

  ChildProcess process_;
  int nextId_ = 1;
  std::map<int, Json> replies_;
  std::vector<Json> events_;
  std::vector<Json> dialogs_;
};

class StdioProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cacheDir = fs::temp_directory_path() / ("talvex-stdio-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(cacheDir);
    fs::create_directories(cacheDir);
  }
  void TearDown() override { fs::remove_all(cacheDir); }

  // A file of this test's own, in its cache directory.
  fs::path file(const std::string& name) const { return cacheDir / name; }

  fs::path cacheDir;
};

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  writeBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  std::string hex;
  for (std::uint8_t b : bytes) hex += fmt::format("{:02X}", b);
  return hex;
}

// The writeRegionTransaction request that confirms a preview as issued.
inline Json transactionConfirmations(const Json& preview) {
  Json regions = Json::array();
  for (const Json& region : preview["regions"]) {
    regions.push_back({{"id", region["region"]["id"]}, {"token", region["token"]}, {"confirmation", region["confirmation"]}});
  }
  return {{"token", preview["token"]}, {"regions", regions}};
}

}  // namespace testing_support
