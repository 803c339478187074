// The platform layer on Windows, which takes names as UTF-16.

#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <malloc.h>
#include <process.h>
#include <windows.h>

#include <climits>
#include <cstdlib>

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

}  // namespace

int openFile(SystemText path, int flags, int permissions) {
  return _wopen(wide(path), flags, permissions);
}

FILE *openStream(SystemText path, SystemText mode) { return _wfopen(wide(path), wide(mode)); }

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

uint32_t processId() { return _getpid(); }

std::optional<std::tm> localTime(int64_t seconds) {
  const __time64_t time = seconds;
  std::tm fields = {};
  if (_localtime64_s(&fields, &time) != 0) return std::nullopt;
  return fields;
}

}  // namespace vyx::platform
