/*
 * The page of a menu taken apart, index.html: one page of plain HTML and CSS
 * that a browser opens from the parts folder, with no script and nothing from
 * elsewhere, showing the entries' pictures side by side. It is written as
 * the entries come, in constant memory, into a file the caller has opened;
 * a write that fails leaves the file's error indicator set.
 */
#ifndef PELMORA_PAGE_H
#define PELMORA_PAGE_H

#include <cstdint>
#include <cstdio>
#include <string>

/* Writes the head of the page, titled with the menu file's name as given, up to its first entry. */
void begin_page(FILE *page, const char *menu_name);

/*
 * Writes an entry's card, whose anchor is entry-NUMBER: its picture, the
 * file named picture beside the page, its number, offset and command length,
 * and its command as the list spells it.
 */
void add_page_entry(FILE *page, int64_t number, int64_t offset, const std::string &picture, size_t length,
    const std::string &command);

/*
 * Writes the end of the page: the number of entries, for a menu that breaks
 * off, broken_at (not -1), the offset just after its last whole entry, and
 * for a menu of more than 50 entries an index of links to them, which the
 * page shows at its top.
 */
void end_page(FILE *page, int64_t entries, int64_t broken_at);

#endif
