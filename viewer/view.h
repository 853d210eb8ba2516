#ifndef PELMORA_VIEW_H
#define PELMORA_VIEW_H

#include <cstdio>

/*
 * PM_VIEW's walk through a menu, which drives the parts folder (parts.h) and
 * its page (page.h). Takes the menu file, just opened "rb" through
 * open_file, its name as given, for the page's title, and the folder to take
 * it apart into (NULL for none), which must be missing or empty. Shows each
 * entry on standard output (write_text) as it checks the file against the
 * menu layout and, with a folder, writes each entry's parts there, its line
 * of the menu list and its card of the page, and puts them on disk; closes
 * the menu file and returns, or fails with every entry before the failure
 * shown and every whole part, named by the list, kept.
 */
void view_entries(FILE *menu, const char *menu_name, const char *picture_folder);

#endif
