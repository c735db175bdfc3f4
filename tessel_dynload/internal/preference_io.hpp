// Internal to tessel_dynload: the file operations of preference saves and of the no-replace rename,
// replaceable so that tests can make each step fail, and the save itself on plain bytes.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "tessel/export.h"

namespace tessel::internal {

/** The system calls a save makes, in the order it makes them, and those of the no-replace rename.
 *  fsync serves files and directories alike. A null entry stands for the real call. */
struct PreferenceFileOps {
    int (*openat)(int dir, const char* name, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
    /** renameat2 with RENAME_NOREPLACE. */
    int (*rename_noreplace)(int from_dir, const char* from, int to_dir, const char* to);
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to);
    /** unlinkat of a file, as the rename's fallback drops a name. */
    int (*unlinkat)(int dir, const char* name);
};

/** The operations of the real file system. */
TESSEL_EXPORT PreferenceFileOps system_preference_file_ops() noexcept;

/** Installs ops for every later save and rename and returns the previous ones. For tests. */
TESSEL_EXPORT PreferenceFileOps replace_preference_file_ops(PreferenceFileOps ops) noexcept;

/** The operations in force. */
PreferenceFileOps current_preference_file_ops() noexcept;

/** Saves content as the value (ns, key, kind): true when the new value is in place and durable.
 *  When a step before the rename fails the old value is untouched and no temporary file is left; when
 *  only the final flush of the directory fails the new value is in place but false is returned. */
TESSEL_EXPORT bool save_preference_bytes(std::string_view ns, std::string_view key, std::string_view kind,
                                         std::string_view content);

}  // namespace tessel::internal
