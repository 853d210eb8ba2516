#ifndef PELMORA_MAKE_H
#define PELMORA_MAKE_H

#include <cstdio>

/*
 * Takes the output in the making, just created empty through
 * create_temporary_file as temporary_path beside output_path, the menu list,
 * just opened "rb" by list_path, and the old output, opened "r+b" by
 * output_path (NULL when there was none). Writes the identifier, then for
 * each entry line of the list its entry, the picture decoded as BMP2PM
 * decodes it; syncs and closes the output in the making and, holding
 * PM_RAVI's lock on the old output, renames it over output_path. Closes every
 * file it was given and returns 0. Any failure ends the run before the
 * rename; a failure on a line of the list names the list and the line.
 */
int make_menu(FILE *out, const char *temporary_path, FILE *list, const char *list_path,
    FILE *old_output, const char *output_path);

#endif
