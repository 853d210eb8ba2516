/*
 * How a folder and a name are joined, and a name beside a file is found, on
 * POSIX systems and on Windows. Plain string code, built and tested on every
 * system; join_path and path_beside of the platform layer are this system's.
 */
#ifndef PELMORA_PATH_RULES_H
#define PELMORA_PATH_RULES_H

#include <string>

/*
 * The path of name inside folder: a separator is put between the two unless
 * folder is empty or already ends with one ('/'; on Windows '\' or '/'), or on
 * Windows is a drive alone such as "D:", which stands for that drive's current
 * folder, and Windows puts '\'.
 */
std::string posix_join_path(const char *folder, const char *name);
std::string windows_join_path(const char *folder, const char *name);

/*
 * name as it is seen from the folder that holds the file path: a relative
 * name joined to that folder, an absolute one (on Windows one with a drive or
 * a leading separator) as it is, and name alone when path names no folder.
 * On Windows a folder of the \\?\ form, whose names the system takes
 * verbatim, gets name as a plain path would: '/' is a separator, and "." and
 * ".." are resolved, never above the folder's root (\\?\C: or
 * \\?\UNC\server\share, say).
 */
std::string posix_path_beside(const char *path, const char *name);
std::string windows_path_beside(const char *path, const char *name);

#endif
