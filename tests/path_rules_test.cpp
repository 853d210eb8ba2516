/* How each system joins paths, tested on every system; the platform layer's are this system's. */
#include <gtest/gtest.h>

#include <string>

#include "path_rules.h"
#include "platform.h"
#include "support.h"

TEST(PathRules, PathsAreJoinedAsEachSystemJoinsThem)
{
	struct {
		const char *folder;
		std::string posix, windows;
	} cases[] = { { "pictures", "pictures/entry-001.g", "pictures\\entry-001.g" },
		{ "pictures/", "pictures/entry-001.g", "pictures/entry-001.g" },
		{ "/", "/entry-001.g", "/entry-001.g" },
		{ "C:\\menus\\", "C:\\menus\\/entry-001.g", "C:\\menus\\entry-001.g" },
		/* A drive alone is that drive's current folder. */
		{ "D:", "D:/entry-001.g", "D:entry-001.g" }, { "", "entry-001.g", "entry-001.g" } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.folder);
		EXPECT_EQ(posix_join_path(c.folder, "entry-001.g"), c.posix);
		EXPECT_EQ(windows_join_path(c.folder, "entry-001.g"), c.windows);
		EXPECT_EQ(join_path(c.folder, "entry-001.g"), on_posix ? c.posix : c.windows);
	}
}

TEST(PathRules, NamesInAListAreTakenFromTheListsFolder)
{
	struct {
		const char *list, *name;
		std::string posix, windows;
	} cases[] = { { "menu.lst", "a.bmp", "a.bmp", "a.bmp" },
		{ "lists/menu.lst", "a.bmp", "lists/a.bmp", "lists\\a.bmp" },
		{ "a/b/menu.lst", "../c/d.bmp", "a/b/../c/d.bmp", "a/b\\../c/d.bmp" },
		{ "/menu.lst", "a.bmp", "/a.bmp", "/a.bmp" },
		{ "lists/menu.lst", "/pictures/a.bmp", "/pictures/a.bmp", "/pictures/a.bmp" },
		{ "C:\\lists\\menu.lst", "p\\a.bmp", "p\\a.bmp", "C:\\lists\\p\\a.bmp" },
		{ "C:\\menu.lst", "a.bmp", "a.bmp", "C:\\a.bmp" },
		{ "C:menu.lst", "a.bmp", "a.bmp", "C:a.bmp" },
		{ "lists\\menu.lst", "D:\\a.bmp", "D:\\a.bmp", "D:\\a.bmp" },
		{ "lists\\menu.lst", "\\a.bmp", "\\a.bmp", "\\a.bmp" },
		{ "\\\\server\\share\\menu.lst", "a.bmp", "a.bmp", "\\\\server\\share\\a.bmp" },
		/* A \\?\ folder is taken verbatim by the system: the name is resolved here. */
		{ "\\\\?\\C:\\lists\\menu.lst", "p/a.bmp", "p/a.bmp", "\\\\?\\C:\\lists\\p\\a.bmp" },
		{ "\\\\?\\C:\\lists\\menu.lst", "../p/./a.bmp", "../p/./a.bmp", "\\\\?\\C:\\p\\a.bmp" },
		{ "\\\\?\\C:\\a\\b\\menu.lst", "..\\..\\..\\..\\p\\\\a.bmp", "..\\..\\..\\..\\p\\\\a.bmp",
		    "\\\\?\\C:\\p\\a.bmp" },
		{ "\\\\?\\C:\\menu.lst", "../a.bmp", "../a.bmp", "\\\\?\\C:\\a.bmp" },
		{ "\\\\?\\unc\\server\\share\\lists\\menu.lst", "../../a.bmp", "../../a.bmp",
		    "\\\\?\\unc\\server\\share\\a.bmp" },
		{ "\\\\?\\Volume{1}\\menu.lst", "./p/../a.bmp", "./p/../a.bmp", "\\\\?\\Volume{1}\\a.bmp" },
		{ "\\\\?\\C:\\lists\\menu.lst", "\\\\?\\D:\\a.bmp", "\\\\?\\D:\\a.bmp",
		    "\\\\?\\D:\\a.bmp" } };
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.list) + " " + c.name);
		EXPECT_EQ(posix_path_beside(c.list, c.name), c.posix);
		EXPECT_EQ(windows_path_beside(c.list, c.name), c.windows);
		EXPECT_EQ(path_beside(c.list, c.name), on_posix ? c.posix : c.windows);
	}
}
