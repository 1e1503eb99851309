// The page's way out: one large buffer that the page writer fills and that
// goes to a file descriptor in large writes, or, for tests and fuzzing, to
// a string; or a buffer that keeps a piece of a page, for a thread that
// forms it while another writes the pieces before it.

#ifndef RAILGRID_PAGE_OUTPUT_H_
#define RAILGRID_PAGE_OUTPUT_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace railgrid {

class WriteBack;

class PageOutput {
 public:
  /// Writes to the open file descriptor `fd`, which stays open.
  explicit PageOutput(int fd);
  /// Appends to `page`, which must outlive this object.
  explicit PageOutput(std::string& page);
  /// Keeps what is appended, growing as needed: see kept() and clear().
  PageOutput();
  ~PageOutput();
  PageOutput(const PageOutput&) = delete;
  PageOutput& operator=(const PageOutput&) = delete;

  void append(std::string_view text) {
    if (text.size() > static_cast<size_t>(end_ - next_)) {
      append_slowly(text);
      return;
    }
    // An empty view may have no data at all, which memcpy must not see.
    if (!text.empty()) std::memcpy(next_, text.data(), text.size());
    next_ += text.size();
  }
  void append(char c) {
    if (next_ == end_) drain();
    *next_++ = c;
  }

  /// Appends `text`, which is large, without a copy where it can: what is
  /// buffered goes out first, then `text` itself.
  void append_large(std::string_view text);

  /// What a keeping PageOutput holds.
  std::string_view kept() const {
    return {buffer_.get(), static_cast<size_t>(next_ - buffer_.get())};
  }
  /// Empties a keeping PageOutput; its buffer stays for the next piece.
  void clear() { next_ = buffer_.get(); }

  /// For a page file that the system writes to its disk all at once when
  /// it is done (see PageFile::replaces): from here on, each time another
  /// kWriteBackSize bytes went out, a thread of its own asks the system to
  /// start writing them to the disk, while the page goes on being formed.
  /// The file's contents are the same either way. Nothing on one core.
  void write_back_early();
  static constexpr size_t kWriteBackSize = size_t{8} << 20;

  /// Hands out everything still buffered. Returns true when every write so
  /// far succeeded. After a failed write nothing more is written.
  bool flush();

  /// `hook` is called after each write to the file descriptor; none by
  /// default. A test build of the tool gives one to stop a run in the
  /// middle of a page at a known point.
  void set_write_hook(void (*hook)()) { write_hook_ = hook; }

 private:
  static constexpr size_t kSize = size_t{1} << 20;

  void append_slowly(std::string_view text);
  // Makes room: writes the buffer out, or grows it when it keeps.
  void drain();
  // Makes a keeping buffer large enough for `more` bytes after next_.
  void grow(size_t more);
  void write_out(const char* data, size_t size);
  // Hands the bytes written since the last hand-over to the write-back
  // thread, starting it the first time.
  void hand_to_write_back();

  std::unique_ptr<char[]> buffer_;
  char* next_;
  char* end_;
  int fd_ = -1;
  std::string* page_ = nullptr;
  bool failed_ = false;
  bool keeps_ = false;
  bool write_back_ = false;
  size_t written_ = 0;  // bytes written to fd_
  size_t handed_ = 0;   // of them, handed to the write-back thread
  void (*write_hook_)() = nullptr;
  std::unique_ptr<WriteBack> write_back_thread_;
};

}  // namespace railgrid

#endif  // RAILGRID_PAGE_OUTPUT_H_
