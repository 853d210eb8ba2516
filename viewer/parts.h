/*
 * The parts folder PM_VIEW takes a menu apart into, which held nothing when
 * the run began, so that every file is created there under its own name,
 * never over another: each entry's picture as entry-NNN.pbm and
 * entry-NNN.bmp, the entry alone as entry-NNN.g, the menu list menu.lst that
 * names them, from which PM_MAKE builds the menu again, and the file of the
 * page, index.html, whose text its writer writes.
 */
#ifndef PELMORA_PARTS_H
#define PELMORA_PARTS_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "menu.h"

struct parts_folder {
	const char *folder;
	int width; /* of the part numbers */
	FILE *list;
	int64_t list_length; /* of the list's whole lines */
	FILE *page;	     /* index.html, which a failure or an interruption removes */
	std::string page_path;
};

/*
 * Claims folder for the parts of the menu file, before anything is shown:
 * makes it when it is missing, refuses it when it holds anything, which may
 * be someone's edits. Creates the list, with its first line, and the page's
 * file, parts->page, open for writing.
 */
void open_parts(parts_folder *parts, const char *folder, FILE *menu);

/*
 * Writes the parts of the entry, number number, whose command the list
 * spells as command, and then its line of the list; a failure or an
 * interruption before that line is whole removes them, so that every part
 * left is named by the list. Returns the name of its BMP picture.
 */
std::string write_parts(parts_folder *parts, int64_t number, const menu_entry_data *entry,
    const std::string &command);

/*
 * Closes the page's file, whole, and the list, and puts the folder's files on
 * disk: the work is whole, and stays.
 */
void close_parts(parts_folder *parts);

#endif
