#include "fuzz_support.h"

#include <cstdlib>
#include <iostream>
#include <streambuf>

#include "report.h"

namespace railgrid {

namespace {

struct ExitCalled {
  int status;
};

[[noreturn]] void throw_exit(int status) { throw ExitCalled{status}; }

class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

NullBuffer null_buffer;

}  // namespace

QuietErrors::QuietErrors() : saved_(std::cerr.rdbuf(&null_buffer)) {}

QuietErrors::~QuietErrors() { std::cerr.rdbuf(saved_); }

bool run_without_exit(const std::function<void()>& body) {
  std::streambuf* saved = std::cerr.rdbuf(&null_buffer);
  set_exit_function(throw_exit);
  bool finished = true;
  try {
    body();
  } catch (const ExitCalled& called) {
    // Every way the tool ends early ends with status 1.
    if (called.status != 1) std::abort();
    finished = false;
  }
  set_exit_function(nullptr);
  std::cerr.rdbuf(saved);
  return finished;
}

}  // namespace railgrid
