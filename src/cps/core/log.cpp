#include "cps/core/log.hpp"

#include <ctime>
#include <mutex>

#include "cps/core/system_words.hpp"

namespace cps {

namespace {

std::mutex logMutex;
std::FILE* logFile = nullptr;

void writeLine(std::FILE* out, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace

std::string logTimestamp(std::time_t moment) {
  const std::tm local = localTime(moment);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(text, n);
}

void logLine(std::string_view text) {
  std::string line = logTimestamp(std::time(nullptr));
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(logMutex);
  writeLine(stderr, line);
  if (logFile != nullptr) writeLine(logFile, line);
}

void attachLogFile(std::FILE* file) {
  std::lock_guard lock(logMutex);
  logFile = file;
}

void detachLogFile() {
  std::lock_guard lock(logMutex);
  logFile = nullptr;
}

}  // namespace cps
