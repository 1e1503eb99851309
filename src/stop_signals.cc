#include "stop_signals.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace railgrid {

namespace {

// An entry of the record: a temporary file of the process that has a name
// and is not in place yet, as the handler sees it.
struct PendingFile {
  volatile sig_atomic_t in_use;
  int directory;
  char name[NAME_MAX + 1];
};
constexpr int kPendingFiles = 64;
PendingFile pending_files[kPendingFiles];

// Set by defer_stops(); then the first signal that came, or 0.
volatile sig_atomic_t stops_deferred = 0;
volatile sig_atomic_t kept_signal = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Safe in a signal handler: it calls unlinkat alone.
void remove_pending_files() {
  for (PendingFile& file : pending_files) {
    if (file.in_use == 0) continue;
    ::unlinkat(file.directory, file.name, 0);
    file.in_use = 0;
  }
}

extern "C" void on_signal(int signal_number) {
  if (stops_deferred != 0) {
    if (kept_signal == 0) kept_signal = signal_number;
    return;
  }
  remove_pending_files();
  // With the default action back, and the signal blocked while this
  // handler runs, it ends the process as the handler returns, as the shell
  // expects of it.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);
}

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kSignals) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

StopsHeld::StopsHeld() {
  const sigset_t set = handled_signals();
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

StopsHeld::~StopsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void catch_stops() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_mask = handled_signals();
  action.sa_flags = SA_RESTART;
  for (int signal_number : kSignals) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) == 0 &&
        old.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal_number, &action, nullptr);
  }
}

int record_temporary(int directory, const std::string& name) {
  for (int entry = 0; entry < kPendingFiles; ++entry) {
    PendingFile& file = pending_files[entry];
    if (file.in_use != 0) continue;
    file.directory = directory;
    std::memcpy(file.name, name.c_str(), name.size() + 1);
    file.in_use = 1;
    return entry;
  }
  return -1;
}

void forget_temporary(int entry) { pending_files[entry].in_use = 0; }

void drop_stops() {
  // Setting the action to ignore discards a signal that is pending.
  if (stops_deferred != 0) return;
  for (int signal_number : kSignals) ::signal(signal_number, SIG_IGN);
}

void defer_stops() {
  const StopsHeld held;
  catch_stops();
  stops_deferred = 1;
}

int stop_signal() { return kept_signal; }

}  // namespace railgrid
