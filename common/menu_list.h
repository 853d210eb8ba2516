/*
 * The menu list: a text file of one menu entry a line, in menu order. A line
 * holds a picture's name (without blanks, or in double quotes), one or more
 * spaces or tabs and the entry's command to the end of the line; blank lines
 * and lines whose first non-blank character is '#' are skipped.
 */
#ifndef PELMORA_MENU_LIST_H
#define PELMORA_MENU_LIST_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "menu.h"
#include "messages.h"

enum {
	/* The longest picture name a line may hold, in bytes. */
	MAX_PICTURE_NAME = 4095,
};

/* The UTF-8 byte order mark, which an editor may put before a list's first line. */
extern const char list_byte_order_mark[3];

/*
 * The list as it is read: its stream and the block of it read last, the
 * number of its current line, bytes read ahead, whether the stream has given
 * a line end yet, and whether the list looks like UTF-16 text (a UTF-16 byte
 * order mark, or a 0 byte before the first line end).
 */
struct list_reader {
	FILE *in;
	unsigned char block[4096];
	size_t held;	/* bytes in block */
	size_t taken;	/* of them, those given out */
	bool in_ended;	/* in has given its last byte: a short block was read */
	bool in_failed; /* and it ended as a read failed, with error number in_errno */
	int in_errno;
	bool failure_met; /* every byte before the failed read is given out, and its EOF */
	long line;
	int ahead[4];
	int ahead_count;
	bool first_line_ended;
	bool utf16;
	message refusal;    /* why read_list_entry gave LIST_REFUSED */
	int refusal_status; /* and the run's status for it: -1, or the failed read's error number */
	/* The list's text is in the ANSI code page, not UTF-8 (Windows; see list_in_code_page). */
	bool code_page;
};

/* One entry line, taken apart. */
struct list_entry {
	char picture[MAX_PICTURE_NAME + 1]; /* ends with a 0 byte */
	char command[MAX_COMMAND_LENGTH];
	size_t length;
};

/*
 * What read_list_entry found. A refusal's reason is a row of the message
 * table: for a line, MSG_LIST_UNCLOSED_QUOTE (a quoted name without its
 * closing quote on the line), MSG_LIST_EMPTY_QUOTED_NAME (""),
 * MSG_LIST_QUOTE_NOT_FOLLOWED_BY_BLANK (a closing quote with more than a
 * blank after it), MSG_LIST_ZERO_BYTE (a 0 byte, or \x00, in the line),
 * MSG_LIST_NAME_TOO_LONG (a picture name over MAX_PICTURE_NAME bytes),
 * MSG_COMMAND_CODE (on Windows, text that the ANSI code page cannot hold) or
 * MSG_COMMAND_LENGTH (a command over MAX_COMMAND_LENGTH bytes); for the list
 * as a whole, MSG_LIST_UTF16 (UTF-16 text, which no line can be read from)
 * or MSG_INPUT_FILE_READ (reading the list failed).
 */
enum list_outcome {
	LIST_ENTRY,   /* entry holds the next entry line */
	LIST_END,     /* the list has no more entries */
	LIST_REFUSED, /* no entry: reader->refusal says why */
};

/*
 * Starts reading the list from in, open at its first byte, skipping a UTF-8
 * byte order mark and noting a UTF-16 one. Whether the list's text is UTF-8
 * or the ANSI code page is decided here, once, for the whole list (see
 * list_in_code_page).
 */
void start_list(list_reader *reader, FILE *in);

/*
 * Reads lines up to and including the next entry line into entry, skipping
 * blank and comment lines; reader->line is then that line's number (the
 * first line is 1). Lines end with LF, CR LF, a lone CR or the end of the
 * file. In the command, \xHH (a lower-case x, two hexadecimal digits) stands
 * for the byte HH and any other backslash for itself. In a list whose text is
 * UTF-8, the rest of a command is text: it is stored as a menu on this system
 * holds a command (on Windows in the ANSI code page, as a command typed there
 * is; see command_of_text), and a line that is no UTF-8 is taken byte for
 * byte. In a list in the ANSI code page a command is taken byte for byte, and
 * a picture's name is given as the UTF-8 of what it stands for in the code
 * page (text_of_code_page), as every file name is opened; MAX_PICTURE_NAME
 * counts those bytes. MAX_COMMAND_LENGTH counts the bytes stored. A line that
 * is no entry line is refused, and so is a list that looks like UTF-16,
 * before anything of it is taken as an entry.
 */
list_outcome read_list_entry(list_reader *reader, list_entry *entry);

/*
 * The command as a list line holds it, for read_list_entry to give back the
 * same bytes: bytes outside printable ASCII, a leading and a trailing space,
 * and a backslash that would start an escape as \xHH; every other byte as it
 * is.
 */
std::string escape_command(const char *command, size_t length);

#endif
