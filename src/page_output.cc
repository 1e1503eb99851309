#include "page_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace railgrid {

namespace {

void (*write_hook)() = nullptr;

}  // namespace

PageOutput::PageOutput(int fd)
    : buffer_(new char[kSize]),
      next_(buffer_.get()),
      end_(buffer_.get() + kSize),
      fd_(fd) {}

PageOutput::PageOutput(std::string& page)
    : buffer_(new char[kSize]),
      next_(buffer_.get()),
      end_(buffer_.get() + kSize),
      page_(&page) {}

PageOutput::PageOutput()
    : buffer_(new char[kSize]),
      next_(buffer_.get()),
      end_(buffer_.get() + kSize),
      keeps_(true) {}

void PageOutput::set_write_hook(void (*hook)()) { write_hook = hook; }

void PageOutput::append_slowly(std::string_view text) {
  if (keeps_) {
    grow(text.size());
    std::memcpy(next_, text.data(), text.size());
    next_ += text.size();
    return;
  }
  drain();
  if (text.size() >= kSize) {
    write_out(text.data(), text.size());
    return;
  }
  std::memcpy(next_, text.data(), text.size());
  next_ += text.size();
}

void PageOutput::grow(size_t more) {
  const size_t used = static_cast<size_t>(next_ - buffer_.get());
  const size_t size = static_cast<size_t>(end_ - buffer_.get());
  if (more <= size - used) return;
  const size_t grown = std::max(2 * size, used + more);
  std::unique_ptr<char[]> buffer(new char[grown]);
  std::memcpy(buffer.get(), buffer_.get(), used);
  buffer_ = std::move(buffer);
  next_ = buffer_.get() + used;
  end_ = buffer_.get() + grown;
}

void PageOutput::append_large(std::string_view text) {
  if (keeps_) {
    append(text);
    return;
  }
  drain();
  write_out(text.data(), text.size());
}

void PageOutput::drain() {
  if (keeps_) {
    grow(1);
    return;
  }
  write_out(buffer_.get(), static_cast<size_t>(next_ - buffer_.get()));
  next_ = buffer_.get();
}

void PageOutput::write_out(const char* data, size_t size) {
  if (failed_ || size == 0) return;
  if (page_ != nullptr) {
    page_->append(data, size);
    return;
  }
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      return;
    }
    data += written;
    size -= static_cast<size_t>(written);
    if (write_hook != nullptr) write_hook();
  }
}

bool PageOutput::flush() {
  if (!keeps_) drain();
  return !failed_;
}

}  // namespace railgrid
