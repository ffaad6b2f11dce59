#include "shell/gtk_main_thread.hpp"

#include <glib.h>

#include <mutex>

namespace shell {

struct MainThread::State {
  std::mutex mu;
  bool open = true;

  bool isOpen() {
    std::lock_guard lock(mu);
    return open;
  }
};

namespace {
struct Job {
  std::shared_ptr<MainThread::State> state;
  std::function<void()> run;
};

gboolean runJob(gpointer data) {
  auto* job = static_cast<Job*>(data);
  if (job->state->isOpen()) job->run();
  return G_SOURCE_REMOVE;
}
}  // namespace

MainThread::MainThread() : state_(std::make_shared<State>()) {}

bool MainThread::post(std::function<void()> job) const {
  std::lock_guard lock(state_->mu);
  if (!state_->open) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, runJob, new Job{state_, std::move(job)},
                  [](gpointer data) { delete static_cast<Job*>(data); });
  return true;
}

void MainThread::close() {
  std::lock_guard lock(state_->mu);
  state_->open = false;
}

}  // namespace shell
