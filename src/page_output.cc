#include "page_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "workers.h"

namespace railgrid {

// Starts the system writing ranges of a file to its disk, one range after
// another as they are handed to it, on a thread of its own (or, where none
// starts, as each is handed). The page writer never waits for it: a range
// handed while every slot is taken goes with the next one.
class WriteBack {
 public:
  explicit WriteBack(int fd)
      : fd_(fd), ends_([this](size_t& end) {
          start_writing(end);
          return true;
        }) {
    ends_.start_consumer();
  }
  // The ranges handed are all started before the thread ends.
  ~WriteBack() = default;
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;

  /// Bytes up to `end` are written to the file.
  void hand(size_t end) {
    size_t* slot = ends_.try_acquire();
    if (slot == nullptr) return;
    *slot = end;
    ends_.publish();
  }

 private:
  static constexpr size_t kRanges = 4;

  // Starts writing the bytes from the end of the range before to `end`.
  void start_writing(size_t end) {
    // Only a start: the call does not wait for the disk. Where the system
    // cannot do it, the move does it, as without this.
    ::sync_file_range(fd_, static_cast<off_t>(start_),
                      static_cast<off_t>(end - start_), SYNC_FILE_RANGE_WRITE);
    start_ = end;
  }

  const int fd_;
  size_t start_ = 0;  // where the next range starts; the consumer's own
  HandOff<size_t, kRanges> ends_;  // last: its thread ends first
};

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

PageOutput::~PageOutput() = default;

void PageOutput::write_back_early() {
  write_back_ = fd_ >= 0 && usable_cores() > 1;
}

void PageOutput::hand_to_write_back() {
  if (!write_back_thread_) {
    write_back_thread_ = std::make_unique<WriteBack>(fd_);
  }
  write_back_thread_->hand(written_);
  handed_ = written_;
}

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
    written_ += static_cast<size_t>(written);
    if (write_back_ && written_ - handed_ >= kWriteBackSize) {
      hand_to_write_back();
    }
    if (write_hook_ != nullptr) write_hook_();
  }
}

bool PageOutput::flush() {
  if (!keeps_) drain();
  // The last bytes go with the rest of the page at the move.
  write_back_thread_.reset();
  return !failed_;
}

}  // namespace railgrid
