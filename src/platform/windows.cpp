// The platform layer on Windows, which takes names as UTF-16.

#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <malloc.h>
#include <process.h>
#include <windows.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cwchar>

#include "platform/platform.h"
#include "platform/transfer.h"
#include "support/memory.h"
#include "support/scope.h"

namespace vyx::platform {
namespace {

const wchar_t *wide(SystemText text) { return reinterpret_cast<const wchar_t *>(text.utf16); }

SystemText fromWide(const wchar_t *text) {
  return {.utf16 = reinterpret_cast<const uint16_t *>(text)};
}

/// As much of a transfer as one call of the runtime can move.
unsigned portion(size_t count) { return static_cast<unsigned>(std::min<size_t>(count, INT_MAX)); }

bool isDirectory(const wchar_t *path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

/// The system refuses to open a directory as a file only with a denial of access, and a name that
/// it forbids, which leads nowhere, as an invalid argument.
void unifyOpenError(SystemText path) {
  if (errno == EACCES && isDirectory(wide(path))) errno = EISDIR;
  if (errno != EINVAL) return;
  const int error = errno;
  if (kindOf(path) != FileKind::kMissing) errno = error;
}

/// The errno that stands for the failure of a system call.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return EACCES;
  }
}

/// A security descriptor that admits the user of this process and nobody else.
class OwnerOnly : NonCopyable {
 public:
  /// Null on failure.
  SECURITY_DESCRIPTOR *build() {
    const bool built =
        readUser() && InitializeAcl(&acl_.header, sizeof acl_, ACL_REVISION) &&
        AddAccessAllowedAce(&acl_.header, ACL_REVISION, FILE_ALL_ACCESS, user_.header.User.Sid) &&
        InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor_, TRUE, &acl_.header, FALSE) &&
        SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    return built ? &descriptor_ : nullptr;
  }

 private:
  bool readUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const ScopeExit close_token([&] { CloseHandle(token); });
    DWORD size = 0;
    return GetTokenInformation(token, TokenUser, &user_, sizeof user_, &size);
  }

  struct {
    TOKEN_USER header;
    BYTE sid[SECURITY_MAX_SID_SIZE];
  } user_ = {};
  struct {
    ACL header;
    ACCESS_ALLOWED_ACE entry;
    BYTE sid[SECURITY_MAX_SID_SIZE];
  } acl_ = {};
  SECURITY_DESCRIPTOR descriptor_ = {};
};

HANDLE createForOwner(const wchar_t *path) {
  OwnerOnly owner_only;
  SECURITY_ATTRIBUTES security = {sizeof security, owner_only.build(), FALSE};
  if (!security.lpSecurityDescriptor) return INVALID_HANDLE_VALUE;
  // Without the flag, a link that leads nowhere would be followed and its target created.
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &security, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

/// The tries at a name for a replacement before a directory is taken to refuse every one.
constexpr int kMaxAttempts = 1000;

/// Counts the replacements begun, so that none of a process's names is tried twice.
uint32_t replacements = 0;

Owned<uint16_t[]> copyWide(const wchar_t *text, size_t length) {
  auto copy = allocateArray<uint16_t>(length + 1);
  if (copy) std::copy(text, text + length, copy.get());
  if (!copy) errno = ENOMEM;
  return copy;
}

/// The file that a link leads to, or the path itself if it is none or leads nowhere; null if memory
/// ran out.
Owned<uint16_t[]> followLinks(const wchar_t *path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return copyWide(path, std::wcslen(path));
  }
  HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return copyWide(path, std::wcslen(path));
  const ScopeExit close_file([&] { CloseHandle(file); });
  const DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  auto final_path = allocateArray<wchar_t>(size + 1);
  if (!final_path) {
    errno = ENOMEM;
    return nullptr;
  }
  const DWORD length =
      GetFinalPathNameByHandleW(file, final_path.get(), size + 1, FILE_NAME_NORMALIZED);
  if (length == 0 || length > size) return copyWide(path, std::wcslen(path));
  return copyWide(final_path.get(), length);
}

/// The length of the directory part of a path, with its final separator or drive.
size_t directoryLength(std::wstring_view path) {
  const size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring_view::npos ? 0 : separator + 1;
}

/// A name in the directory of `target` that no replacement of this process has had.
Owned<uint16_t[]> replacementName(const uint16_t *target) {
  char number[2 * 16 + 2];
  char *end = std::to_chars(number, std::end(number), _getpid(), 16).ptr;
  *end++ = '-';
  end = std::to_chars(end, std::end(number), ++replacements, 16).ptr;

  const std::wstring_view path = reinterpret_cast<const wchar_t *>(target);
  const size_t directory = directoryLength(path);
  constexpr std::wstring_view kPrefix = L".vyx", kSuffix = L".tmp";
  const size_t length = directory + kPrefix.size() + (end - number) + kSuffix.size();
  auto name = allocateArray<uint16_t>(length + 1);
  if (!name) {
    errno = ENOMEM;
    return nullptr;
  }
  uint16_t *out = std::copy(path.begin(), path.begin() + directory, name.get());
  out = std::copy(kPrefix.begin(), kPrefix.end(), out);
  out = std::copy(number, end, out);
  std::copy(kSuffix.begin(), kSuffix.end(), out);
  return name;
}

}  // namespace

Replacement::~Replacement() {
  const int error = errno;
  if (stream_) std::fclose(stream_);
  if (temporary_.utf16) DeleteFileW(wide(temporary_.text()));
  errno = error;
}

FILE *Replacement::open(SystemText target, SystemText mode) {
  target_.utf16 = followLinks(wide(target));
  if (!target_.utf16) return nullptr;
  // A device or a pipe may have no attributes, or those of a file, but never a file's type.
  const FileKind kind = kindOf(target_.text());
  if (kind == FileKind::kDirectory || kind == FileKind::kOther) {
    return stream_ = openStream(target_.text(), mode);
  }

  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    temporary_.utf16 = replacementName(target_.utf16.get());
    if (!temporary_.utf16) return nullptr;
    descriptor_ = createPrivateFile(temporary_.text());
    if (descriptor_ >= 0) break;
    temporary_.utf16.reset();
    if (errno != EEXIST) return nullptr;
  }
  if (descriptor_ < 0) return nullptr;
  stream_ = _wfdopen(descriptor_, wide(mode));
  if (!stream_) _close(descriptor_);
  return stream_;
}

bool Replacement::commit() {
  FILE *const stream = std::exchange(stream_, nullptr);
  bool written = std::fflush(stream) == 0 && !std::ferror(stream);
  if (temporary_.utf16) written = written && _commit(descriptor_) == 0;
  const int error = errno;
  const bool closed = std::fclose(stream) == 0;
  if (!written) errno = error;
  if (!written || !closed) return false;
  return !temporary_.utf16 || putInPlace();
}

bool Replacement::putInPlace() {
  const wchar_t *const target = wide(target_.text());
  const wchar_t *const temporary = wide(temporary_.text());
  // The system's replacement keeps the old file's permissions and attributes. Where there is no
  // old file, or that call is refused, a move that replaces takes its place.
  const bool had_target = GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES;
  const bool replaced =
      (had_target && ReplaceFileW(target, temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                  nullptr, nullptr)) ||
      MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) {
    errno = errnoOf(GetLastError());
    // The system's replacement can fail after it has removed the old file, when it cannot give
    // the new one its name; the new file is then all that is left, and keeps its own name.
    if (had_target && GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES) {
      temporary_.utf16.reset();
    }
    return false;
  }
  temporary_.utf16.reset();
  return true;
}

// Windows has no request that only begins to write a file's data; its sync waits for all of it.
void beginWriteBack(FILE * /*stream*/, int64_t /*offset*/) {}

int openFile(SystemText path, int flags, int permissions) {
  const int descriptor = _wopen(wide(path), flags, permissions);
  if (descriptor < 0) unifyOpenError(path);
  return descriptor;
}

FILE *openStream(SystemText path, SystemText mode) {
  FILE *stream = _wfopen(wide(path), wide(mode));
  if (!stream) unifyOpenError(path);
  return stream;
}

int createPrivateFile(SystemText path) {
  HANDLE file = createForOwner(wide(path));
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = exists(path) ? EEXIST : errnoOf(error);  // A directory in the way only denies access.
    return -1;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_NOINHERIT);
  if (descriptor < 0) {
    CloseHandle(file);
    DeleteFileW(wide(path));
  }
  return descriptor;
}

bool exists(SystemText path) { return GetFileAttributesW(wide(path)) != INVALID_FILE_ATTRIBUTES; }

FileKind kindOf(SystemText path) {
  // A handle without access opens a pipe without waiting for its other end.
  HANDLE file = CreateFileW(wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    switch (const DWORD error = GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
      case ERROR_BAD_PATHNAME:
      case ERROR_DIRECTORY:
      case ERROR_INVALID_DRIVE:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_NET_NAME: errno = ENOENT; return FileKind::kMissing;
      case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; return FileKind::kMissing;
      default: errno = errnoOf(error); return FileKind::kUnknown;
    }
  }
  const ScopeExit close_file([&] { CloseHandle(file); });
  if (GetFileType(file) != FILE_TYPE_DISK) return FileKind::kOther;
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(file, &information)) {
    errno = errnoOf(GetLastError());
    return FileKind::kUnknown;
  }
  const bool directory = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  return directory ? FileKind::kDirectory : FileKind::kPlain;
}

bool removeFile(SystemText path) { return _wunlink(wide(path)) == 0; }

int64_t read(int descriptor, void *bytes, size_t count) {
  return transfer(count, [&](size_t done) {
    return _read(descriptor, byteAt(bytes) + done, portion(count - done));
  });
}

int64_t readAt(int descriptor, void *bytes, size_t count, int64_t offset) {
  return _lseeki64(descriptor, offset, SEEK_SET) < 0 ? -1 : read(descriptor, bytes, count);
}

int64_t writeAt(int descriptor, const void *bytes, size_t count, int64_t offset) {
  if (_lseeki64(descriptor, offset, SEEK_SET) < 0) return -1;
  return transferAll(count, [&](size_t done) {
    return _write(descriptor, byteAt(bytes) + done, portion(count - done));
  });
}

int64_t writePiecesAt(int descriptor, const Piece *pieces, int count, int64_t offset) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (writeAt(descriptor, pieces[i].bytes, pieces[i].count, offset + total) < 0) return -1;
    total += static_cast<int64_t>(pieces[i].count);
  }
  return total;
}

const std::byte *mapForReading(int descriptor, int64_t size) {
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (size <= 0 || file == INVALID_HANDLE_VALUE) return nullptr;
  // The view keeps the mapping, which need not outlive this call.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return nullptr;
  void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  CloseHandle(mapping);
  return static_cast<const std::byte *>(view);
}

void unmap(const std::byte *view, int64_t /*size*/) {
  if (view) UnmapViewOfFile(view);
}

int64_t fileSize(int descriptor) { return _filelengthi64(descriptor); }

bool closeFile(int descriptor) { return _close(descriptor) == 0; }

SystemText environmentValue(SystemText name) { return fromWide(_wgetenv(wide(name))); }

SystemText tempDirectory() {
  static wchar_t chosen[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, chosen);
  const bool usable = length > 0 && length <= MAX_PATH && isDirectory(chosen);
  return fromWide(usable ? chosen : L"C:\\");
}

bool copyIfReadable(void *to, const void *from, size_t size) {
  SIZE_T copied = 0;
  return ReadProcessMemory(GetCurrentProcess(), from, to, size, &copied) && copied == size;
}

size_t allocatedSize(const void *start) {
  const size_t size = _msize(const_cast<void *>(start));
  return size == static_cast<size_t>(-1) ? 0 : size;
}

void claimPages(void * /*start*/, size_t /*size*/) {
  // The system gives a page its memory where it is first written, and takes no request for sooner.
}

uint32_t processId() { return _getpid(); }

std::optional<std::tm> localTime(int64_t seconds) {
  const __time64_t time = seconds;
  std::tm fields = {};
  if (_localtime64_s(&fields, &time) != 0) return std::nullopt;
  return fields;
}

}  // namespace vyx::platform
