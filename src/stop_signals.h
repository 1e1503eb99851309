// The signals that stop a run (SIGINT, SIGTERM, SIGHUP): the process's one
// handler for them, the record of temporary files it removes before such a
// signal ends the process, and a run's ways to keep or drop one.
//
// The record and the handler are the process's own; every thread but the
// one that runs main() blocks these signals for good (see WorkerThreads),
// and that thread changes the record only while it holds them back, so the
// handler never meets an entry half made.

#ifndef RAILGRID_STOP_SIGNALS_H_
#define RAILGRID_STOP_SIGNALS_H_

#include <signal.h>

#include <string>

namespace railgrid {

/// Holds the signals that stop a run back on this thread while it lives;
/// one that comes meanwhile is met when it ends.
class StopsHeld {
 public:
  StopsHeld();
  ~StopsHeld();
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  sigset_t saved_;
};

/// Gives each of the signals that stop a run the handler, once for the
/// process; a later call does nothing. A signal that is ignored then (as
/// under nohup) stays ignored. From then on such a signal removes every
/// file in the record and ends the process as its default action would,
/// unless defer_stops() was called. A call that a kept signal interrupts
/// goes on where it was.
void catch_stops();

/// Puts the file `name` of the open directory `directory` into the record;
/// its entry, or -1 when the record is full (it holds 64). `directory` must
/// stay open while the entry is in the record.
/// REQUIRES: a StopsHeld lives on this thread; `name` is a file name
/// (at most NAME_MAX bytes).
int record_temporary(int directory, const std::string& name);

/// Takes the entry `entry` out of the record; the file stays.
/// REQUIRES: a StopsHeld lives on this thread.
void forget_temporary(int entry);

/// For a run whose work is done: from here on, for the rest of the process,
/// a signal that would stop it is dropped, one already pending too, so that
/// the run ends as it would have. Nothing after defer_stops().
void drop_stops();

/// From here on, for the rest of the process, a signal that would stop the
/// run no longer ends it: the first one is kept for stop_signal(), so that
/// a run that puts many files in place can stop between two of them, with
/// none torn. The record's files are then left to their owners to remove.
/// A signal that was ignored when the handler was given stays ignored.
void defer_stops();

/// The first signal kept since defer_stops(), or 0.
int stop_signal();

}  // namespace railgrid

#endif  // RAILGRID_STOP_SIGNALS_H_
