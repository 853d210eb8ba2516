#include "path_rules.h"

#include <cctype>
#include <cstring>

std::string
posix_join_path(const char *folder, const char *name)
{
	std::string path = folder;

	if (!path.empty() && path.back() != '/')
		path += '/';
	return path + name;
}

std::string
posix_path_beside(const char *path, const char *name)
{
	const char *slash = strrchr(path, '/');

	if (name[0] == '/' || slash == NULL)
		return name;
	if (slash == path)
		return posix_join_path("/", name);
	return posix_join_path(std::string(path, (size_t)(slash - path)).c_str(), name);
}

static bool
is_windows_separator(char c)
{
	return c == '\\' || c == '/';
}

std::string
windows_join_path(const char *folder, const char *name)
{
	std::string path = folder;
	bool drive_alone = path.size() == 2 && path[1] == ':';

	if (!path.empty() && !drive_alone && !is_windows_separator(path.back()))
		path += '\\';
	return path + name;
}

static const char verbatim_prefix[] = "\\\\?\\";

/*
 * Where the root of a \\?\ path ends: after its first part (a drive, a
 * volume), or its first three after UNC (UNC, the server, the share).
 */
static size_t
verbatim_root_end(const std::string &path)
{
	static const char unc[] = "UNC\\";
	size_t end = sizeof verbatim_prefix - 1;
	bool is_unc = path.size() >= end + sizeof unc - 1;

	for (size_t i = 0; is_unc && i < sizeof unc - 1; i++)
		is_unc = toupper((unsigned char)path[end + i]) == unc[i];
	int parts = is_unc ? 3 : 1;

	for (int i = 0; i < parts; i++) {
		end = path.find('\\', end);
		if (end == std::string::npos)
			return path.size();
		if (i + 1 < parts)
			end++;
	}
	return end;
}

/* name joined to a \\?\ folder part by part, as the system resolves a plain path. */
static std::string
verbatim_join(const std::string &folder, const char *name)
{
	std::string path = folder;
	size_t root = verbatim_root_end(path);

	for (const char *part = name; *part != '\0';) {
		size_t length = strcspn(part, "\\/");
		std::string piece(part, length);
		part += length;
		if (*part != '\0')
			part++;
		if (piece.empty() || piece == ".")
			continue;
		if (piece == "..") {
			size_t last = path.rfind('\\');
			if (path.size() > root && last != std::string::npos && last >= root)
				path.erase(last);
			continue;
		}
		path += '\\';
		path += piece;
	}
	return path;
}

std::string
windows_path_beside(const char *path, const char *name)
{
	const char *last = NULL;

	if (is_windows_separator(name[0]) || (name[0] != '\0' && name[1] == ':'))
		return name;
	for (const char *p = path; *p != '\0'; p++)
		if (is_windows_separator(*p) || (p == path + 1 && *p == ':'))
			last = p;
	if (last == NULL)
		return name;
	/* The folder keeps a separator that stands for a root, and a drive's colon. */
	size_t length = (size_t)(last - path);
	if (*last == ':' || last == path || (length == 2 && path[1] == ':'))
		length++;
	std::string folder(path, length);
	if (folder.compare(0, sizeof verbatim_prefix - 1, verbatim_prefix) == 0)
		return verbatim_join(folder, name);
	return windows_join_path(folder.c_str(), name);
}
