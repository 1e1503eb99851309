// What the fuzz targets share: fatal exits that unwind instead of ending the
// process, and a silenced error stream.

#ifndef RAILGRID_FUZZ_SUPPORT_H_
#define RAILGRID_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <streambuf>

namespace railgrid {

/// Inputs larger than this are dropped: they find nothing that a smaller
/// one would not, and slow the search.
constexpr size_t kMaxFuzzInput = 1 << 16;

/// Discards standard error while it lives: the warnings of what a target
/// reads.
class QuietErrors {
 public:
  QuietErrors();
  ~QuietErrors();
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  std::streambuf* saved_;
};

/// Runs `body` in-process. A fatal exit inside it unwinds back here; returns
/// true when `body` finished without one. Standard error is discarded while
/// it runs.
bool run_without_exit(const std::function<void()>& body);

}  // namespace railgrid

#endif  // RAILGRID_FUZZ_SUPPORT_H_
