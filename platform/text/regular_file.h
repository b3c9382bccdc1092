// SPDX-License-Identifier: GPL-2.0-or-later
//
// Opening a file that is read whole at the start (the settings, the setup
// kept for --again): only a regular file is read. A named pipe with no writer
// would hold the program for ever, a device could give without end, a folder
// gives nothing; each is refused at once, never waited on.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform::text {

struct OpenedFile {
  int fd = -1;             // open for reading, or -1
  int error = 0;           // why it could not be opened (errno), or 0
  std::string other_kind;  // what it is when it is no regular file ("a named pipe")
};

// What a file of mode `mode` that is not a regular file is, for a person.
inline std::string KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// Opens `path` for reading if it is a regular file. Opened without waiting
// (a named pipe's open waits for a writer), then asked what it is.
inline OpenedFile OpenRegularFile(const std::string& path) {
  OpenedFile opened;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    opened.error = errno;
    return opened;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    opened.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    opened.other_kind = KindOfFile(info.st_mode);
  } else {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.fd = fd;
    return opened;
  }
  ::close(fd);
  return opened;
}

}  // namespace platform::text
