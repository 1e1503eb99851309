// Files of a run's own: fresh names for them, the names and locks of a
// page's temporary files and the ones dead runs left, and files without a
// name for scratch work.

#ifndef RAILGRID_TEMP_FILES_H_
#define RAILGRID_TEMP_FILES_H_

#include <cstdint>
#include <string>

namespace railgrid {

/// `prefix` and six letters or digits from `attempt`, the process and the
/// clock: a fresh name to try for a file of the run's own.
std::string fresh_name(const std::string& prefix, uint64_t attempt);

/// ".NAME.", NAME the page's file name `base` cut to 200 bytes: what the
/// name of a temporary file for that page starts with. fresh_name() of it
/// is such a file's name, short enough for any page's.
std::string temporary_prefix(const std::string& base);

/// A descriptor that holds a lock (flock) on the open file `fd` until it is
/// closed: the mark of a temporary file that a live run holds, from when
/// it is made until it is in place. -1 when none can be had.
int lock_temporary(int fd);

/// How long a temporary file of a dead run stays untouched before a later
/// run removes it.
constexpr int kStaleSeconds = 5;

/// Removes from the open directory `directory` the temporary files of the
/// page `base` that dead runs left: each regular file there named
/// temporary_prefix(base) and six letters or digits, that belongs to the
/// caller, was last written more than kStaleSeconds ago and whose lock can
/// be taken. A file is removed only while this holds its lock.
void remove_dead_runs_files(int directory, const std::string& base);

/// A file without a name for scratch work, open for reading and writing: in
/// `directory` where it takes one, else in $TMPDIR or /tmp; -1 when none
/// can be had.
int open_scratch(const std::string& directory);

}  // namespace railgrid

#endif  // RAILGRID_TEMP_FILES_H_
