#include "file_text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace railgrid {

// A large buffer is laid out in huge pages where they fit whole: the kernel
// then clears and maps it in a few steps for each 2 MiB instead of one for
// each 4 KiB page, which costs more than reading a file into it. The part
// after the last whole huge page keeps small pages, so that no more memory
// is taken than is used.
void* allocate_large(size_t size) {
  constexpr size_t kHugePage = size_t{1} << 21;
  if (size < kHugePage) return std::malloc(size);
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* buffer = std::aligned_alloc(kHugePage, rounded);
  if (buffer != nullptr) {
    ::madvise(buffer, size / kHugePage * kHugePage, MADV_HUGEPAGE);
  }
  return buffer;
}

void* map_room(size_t size) {
  void* room =
      ::mmap(nullptr, std::max<size_t>(size, 1), PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) throw std::bad_alloc();
  return room;
}

void unmap_room(void* room, size_t size) {
  ::munmap(room, std::max<size_t>(size, 1));
}

FileText FileText::copy_of(std::string_view text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return {};
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

FileRead read_open_file(int fd, size_t max_size, FileText* text, int* error,
                        ReadEnd end) {
  // One read of a regular file into a buffer one byte larger than its size,
  // so that the next read meets the end without growing it; whatever
  // follows (a file that grows, or one that has no size, such as a pipe)
  // doubles the buffer. Only what follows is searched for a NUL byte: a
  // file of a known size takes no more room than that size.
  size_t capacity = size_t{1} << 16;
  size_t known = 0;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    capacity = static_cast<size_t>(status.st_size) + 1;
    known = capacity - 1;
  }
  char* buffer = nullptr;
  size_t size = 0;
  *error = EFBIG;
  bool clean = capacity <= max_size + 1;
  if (clean) {
    buffer = static_cast<char*>(allocate_large(capacity));
    *error = ENOMEM;
  }
  clean = clean && buffer != nullptr;
  while (clean) {
    if (size == capacity) {
      capacity = std::min(2 * capacity, max_size + 1);
      char* grown = size == capacity
                        ? nullptr
                        : static_cast<char*>(std::realloc(buffer, capacity));
      if (grown == nullptr) {
        *error = size == capacity ? EFBIG : ENOMEM;
        clean = false;
        break;
      }
      buffer = grown;
    }
    const ssize_t got = ::read(fd, buffer + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) *error = errno;
      clean = got == 0;
      break;
    }
    const size_t from = std::max(size, known);
    size += static_cast<size_t>(got);
    if (end == ReadEnd::kAtNul && from < size &&
        std::memchr(buffer + from, '\0', size - from) != nullptr) {
      break;
    }
  }
  ::close(fd);
  if (!clean) {
    std::free(buffer);
    return FileRead::kNotRead;
  }
  *text = FileText(buffer, size);
  return FileRead::kRead;
}

FileRead read_file(const std::string& name, size_t max_size, FileText* text,
                   int* error, ReadEnd end) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return FileRead::kNotOpened;
  }
  return read_open_file(fd, max_size, text, error, end);
}

FileRead read_file_pieces(const std::string& name,
                          const std::function<bool(std::string_view)>& take,
                          int* error) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return FileRead::kNotOpened;
  }
  // Closed however the reading ends, also when `take` throws.
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  FileRead result = FileRead::kRead;
  std::vector<char> piece(kFilePiece);
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      result = FileRead::kNotRead;
    }
    if (got <= 0 ||
        !take(std::string_view(piece.data(), static_cast<size_t>(got)))) {
      break;
    }
  }
  return result;
}

}  // namespace railgrid
