/*
 * Points std::cerr at a discarding buffer while a QuietErrors lives, then restores the saved one;
 * nested guards must end in reverse order.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <iostream>
#include <streambuf>

#include "report.h"

namespace railgrid {

namespace {

class NullBuffer : public std::streambuf {
 protected:
  // not_eof keeps the result from reading as a failure, even when c is eof.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

NullBuffer null_buffer;

}  // namespace

QuietErrors::QuietErrors() : saved_(std::cerr.rdbuf(&null_buffer)) {}

QuietErrors::~QuietErrors() { std::cerr.rdbuf(saved_); }

}  // namespace railgrid
