// What the fuzz targets share: the largest input worth reading, and a
// silenced error stream.

#ifndef RAILGRID_FUZZ_SUPPORT_H_
#define RAILGRID_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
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

}  // namespace railgrid

#endif  // RAILGRID_FUZZ_SUPPORT_H_
