// Files read to their end: a schedule whole into a buffer laid out for large
// data, a station file in pieces as its reader takes them; and room for
// large scratch data that is given back to the system whole.

#ifndef RAILGRID_FILE_TEXT_H_
#define RAILGRID_FILE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace railgrid {

/// A buffer of `size` bytes for large data read from a file, to be freed
/// with std::free; nullptr when there is no memory for it.
void* allocate_large(size_t size);

/// `size` bytes taken from the system itself, and given back to it; for
/// SystemRoom. The first throws std::bad_alloc when there is no room.
void* map_room(size_t size);
void unmap_room(void* room, size_t size);

/// Room for `count` values of the plain type T, default-made, taken from
/// the system itself and given back to it whole when this ends: room from
/// the heap stays with the process once freed. For scratch room freed
/// before a run's memory is at its highest. Throws std::bad_alloc when
/// there is none.
template <typename T>
class SystemRoom {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  explicit SystemRoom(size_t count)
      : data_(static_cast<T*>(map_room(count * sizeof(T)))),
        size_(count * sizeof(T)) {
    std::uninitialized_default_construct_n(data_, count);
  }
  ~SystemRoom() { unmap_room(data_, size_); }
  SystemRoom(const SystemRoom&) = delete;
  SystemRoom& operator=(const SystemRoom&) = delete;

  T* data() const { return data_; }

 private:
  T* data_;
  size_t size_;
};

/// The text of a whole file, in a buffer from allocate_large or malloc.
class FileText {
 public:
  FileText() = default;

  /// Adopts `text`, `size` bytes from allocate_large or malloc.
  FileText(char* text, size_t size) : text_(text), size_(size) {}

  /// A copy of `text`; empty (data() null) when there is no memory for it.
  static FileText copy_of(std::string_view text);

  const char* data() const { return text_.get(); }
  size_t size() const { return size_; }
  std::string_view view() const { return {text_.get(), size_}; }

 private:
  struct Free {
    void operator()(char* text) const { std::free(text); }
  };
  std::unique_ptr<char[], Free> text_;
  size_t size_ = 0;
};

/// How reading a whole file ended.
enum class FileRead { kRead, kNotOpened, kNotRead };

/// Where reading a whole file may stop short of its end.
enum class ReadEnd : uint8_t {
  kEnd,  // at its end only
  // Also at the read that brings the first NUL byte of a file whose size
  // was not known before (a pipe, a device, or past the size of a regular
  // file that grows): the text then ends with that read, and holds the NUL,
  // so that a file without an end is read no further than that.
  kAtNul,
};

/// Reads the open file `fd` to its end (or as `end` says) into `text` and
/// closes it. Fails (kNotRead) when it cannot be read, when there is no
/// memory for it, or when it is larger than `max_size` (EFBIG); `error`
/// then holds the system's reason.
FileRead read_open_file(int fd, size_t max_size, FileText* text, int* error,
                        ReadEnd end = ReadEnd::kEnd);

/// Opens the file `name` and reads it as read_open_file does; kNotOpened,
/// with the system's reason in `error`, when it does not open.
FileRead read_file(const std::string& name, size_t max_size, FileText* text,
                   int* error, ReadEnd end = ReadEnd::kEnd);

/// The size of the pieces read_file_pieces hands on.
constexpr size_t kFilePiece = size_t{1} << 16;

/// Opens the file `name` and hands what it holds to `take` in order, in
/// pieces of at most kFilePiece bytes, until its end or until `take`
/// returns false; then closes it. Only one piece is held at a time, so
/// that a file of any size, or one without an end, takes no more memory.
/// kNotOpened when it does not open, kNotRead when a read fails (`error`
/// then holds the system's reason); kRead otherwise, also when `take`
/// stopped it.
FileRead read_file_pieces(const std::string& name,
                          const std::function<bool(std::string_view)>& take,
                          int* error);

}  // namespace railgrid

#endif  // RAILGRID_FILE_TEXT_H_
