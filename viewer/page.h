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

/* Writes the head of the page, up to its first entry. */
void begin_page(FILE *page);

/*
 * Writes an entry's card: its picture, the file named picture beside the
 * page, its number and offset, and its command as the list spells it.
 */
void add_page_entry(FILE *page, int64_t number, int64_t offset, const std::string &picture,
    const std::string &command);

/*
 * Writes the end of the page: the number of entries and, for a menu that
 * breaks off, broken_at (not -1), the offset just after its last whole entry.
 */
void end_page(FILE *page, int64_t entries, int64_t broken_at);

#endif
