#ifndef PELMORA_VIEW_H
#define PELMORA_VIEW_H

#include <cstdio>

/*
 * Takes the menu file, just opened "rb" through open_file, the path it was
 * opened by, and the folder to take it apart into (NULL for none), which the
 * caller has checked. Shows each entry on standard output as it checks the
 * file against the menu layout and, with a folder, writes each entry's parts
 * and the menu list there, every file renamed into place when whole; closes
 * the menu file and returns 0, or fails with every entry before the failure
 * shown.
 */
int view_entries(FILE *menu, const char *menu_path, const char *picture_folder);

#endif
