#ifndef PELMORA_MAKE_H
#define PELMORA_MAKE_H

#include <cstdio>

/*
 * The output as it stands, opened "r+b" through open_file to be locked
 * before it is replaced; NULL, errno as it was, when there is none. Fails
 * with "Output File Open Error!" when it cannot be opened, or is a device or
 * a pipe, which renaming would take away.
 */
FILE *open_old_output(const char *output_path);

/*
 * Takes the output in the making, just created empty through
 * begin_replacement as temporary_path beside output_path, and the menu
 * list, just opened "rb" by list_path. Writes the identifier, then for each
 * entry line of the list its entry, the picture decoded as BMP2PM decodes it
 * (a relative name seen from the list's folder, or from the current folder
 * when the list is a pipe or a device);
 * syncs and closes the output in the making and, holding PM_RAVI's lock on
 * the old output, puts it in output_path's place with the old output's
 * permission bits (see finish_replacement). Closes both files and returns 0. Any failure ends the run before the rename; a failure on a line of the
 * list names the list and the line.
 */
int make_menu(FILE *out, const char *temporary_path, FILE *list, const char *list_path,
    const char *output_path);

#endif
