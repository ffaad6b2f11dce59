/*
 * Puts the programmed radio on a pseudo-terminal, which the app or another program opens by its
 * device path. start() builds the radio, opens the server on it and hands the server to the
 * DemoRadio it returns, so that object has to be kept while the port is in use.
 */
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "cps/core/format.hpp"
#include "cps/core/log.hpp"
#include "demo_radio.hpp"
#include "pty_server.hpp"
#include "shell/cli/exit_status.hpp"

namespace {

class PtyDemoRadio final : public DemoRadio {
 public:
  explicit PtyDemoRadio(std::unique_ptr<radiosim::PtyServer> server) : server_(std::move(server)) {}

  const std::string& port() const override { return server_->slavePath(); }
  // The pseudo-terminal is a device like any serial port: it opens as one.
  void offerTo(ui::App& app) override { listDemoPort(app, port()); }

 private:
  std::unique_ptr<radiosim::PtyServer> server_;
};

}  // namespace

cps::Result<std::unique_ptr<DemoRadio>> DemoRadio::start() {
  CPS_ASSIGN_OR_RETURN(auto&& radio, programmedDemoRadio());
  auto server = radiosim::PtyServer::open(radio);
  if (!server) return cps::fail(cps::errorf("启动模拟电台：%w", server.error()));
  cps::logf("演示模式：模拟电台位于 %s", (*server)->slavePath());
  return std::make_unique<PtyDemoRadio>(std::move(*server));
}

// The radio stays on its pseudo-terminal until Ctrl+C.
int serveDemoRadio(const cps::Context& ctx) {
  auto radio = DemoRadio::start();
  if (!radio) {
    std::cerr << "talvex-cps: " << radio.error().text() << '\n';
    return shell::cli::kFailedUnchanged;
  }
  // std::endl flushes, so a program reading this through a pipe gets the path while the radio is
  // still served.
  std::cout << (*radio)->port() << std::endl;
  std::mutex mu;
  // Nothing notifies this and the predicate stays false: only `ctx` ends the wait.
  std::condition_variable_any never;
  std::unique_lock lock(mu);
  (void)cps::waitFor(ctx, never, lock, [] { return false; });
  return shell::cli::kSucceeded;
}
