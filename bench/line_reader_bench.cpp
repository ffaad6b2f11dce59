#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "shell/line_reader.hpp"

namespace {

// One request line of state.range(0) MiB through a pipe into the stdio shell's reader,
// written in 64 KiB pieces as a tool would. Lines over the 4 MiB limit are skipped to
// their end and refused; the time must grow with the line's length only.
void readOneLine(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string piece(64u << 10, 'a');
  for (auto _ : state) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    std::thread writer([&] {
      for (std::size_t sent = 0; sent < bytes; sent += piece.size()) {
        if (::write(pipeFds[1], piece.data(), piece.size()) < 0) break;
      }
      (void)::write(pipeFds[1], "\n", 1);
      ::close(pipeFds[1]);
    });
    shell::FdLineReader reader(pipeFds[0]);
    auto line = reader.readLine(cps::Context::background());
    benchmark::DoNotOptimize(line);
    writer.join();
    ::close(pipeFds[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(readOneLine)->Arg(1)->Arg(4)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
