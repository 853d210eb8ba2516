#include "menu_list.h"

#include <cerrno>
#include <cstring>

#include "platform.h"
#include "unicode.h"

const char list_byte_order_mark[3] = { '\xEF', '\xBB', '\xBF' };

/*
 * Reads the stream's next block into the reader's own, false when it has no
 * more bytes. The stream is read forward only, as a pipe can be, and a byte
 * at a time would cost a call each. A failed read is told, by failure_met and
 * errno, only once the bytes before it are given out, as the stream would
 * tell it read a byte at a time; errno stays as it was till then.
 */
static bool
read_block(list_reader *reader)
{
	if (reader->in_ended) {
		if (reader->in_failed) {
			reader->failure_met = true;
			errno = reader->in_errno;
		}
		return false;
	}
	int saved_errno = errno;
	reader->taken = 0;
	reader->held = fread(reader->block, 1, sizeof reader->block, reader->in);
	if (reader->held < sizeof reader->block) {
		reader->in_ended = true;
		reader->in_failed = ferror(reader->in) != 0;
		reader->in_errno = errno;
		errno = saved_errno;
	}
	return reader->held > 0 || read_block(reader);
}

/*
 * The next byte of the stream. UTF-16 text puts a 0 byte beside every ASCII
 * character: one in the first line, up to its LF or CR, marks the list as
 * UTF-16. The bytes are judged here, as the stream gives them, since the
 * first byte of a line, and the one after a CR, are read ahead of the line
 * they belong to.
 */
static int
read_byte(list_reader *reader)
{
	if (reader->taken == reader->held && !read_block(reader))
		return EOF;
	int c = reader->block[reader->taken++];

	if (c == '\n' || c == '\r')
		reader->first_line_ended = true;
	else if (c == '\0' && !reader->first_line_ended)
		reader->utf16 = true;
	return c;
}

static int
next_byte(list_reader *reader)
{
	if (reader->ahead_count > 0)
		return reader->ahead[--reader->ahead_count];
	return read_byte(reader);
}

/* Gives back a byte read ahead; the next next_byte returns it first. */
static void
give_back(list_reader *reader, int c)
{
	reader->ahead[reader->ahead_count++] = c;
}

void
start_list(list_reader *reader, FILE *in)
{
	int first[3];
	int count = 0;

	reader->in = in;
	reader->code_page = list_in_code_page(in);
	reader->held = reader->taken = 0;
	reader->in_ended = reader->in_failed = reader->failure_met = false;
	reader->in_errno = 0;
	reader->line = 0;
	reader->ahead_count = 0;
	reader->first_line_ended = false;
	reader->utf16 = false;
	while (count < 3 && (first[count] = read_byte(reader)) == (unsigned char)list_byte_order_mark[count])
		count++;
	if (count == 3)
		return;
	/* Either UTF-16 byte order mark: FF FE or FE FF; FF 00 and FE 00 are UTF-16 as well. */
	if (count == 0 && (first[0] == 0xFF || first[0] == 0xFE)) {
		int second = read_byte(reader);
		if (second == (first[0] ^ 0x01))
			reader->utf16 = true;
		if (second != EOF)
			give_back(reader, second);
	}
	/* Not a byte order mark: what was read is the list's first bytes. */
	if (first[count] != EOF)
		give_back(reader, first[count]);
	while (count > 0)
		give_back(reader, first[--count]);
}

static bool
is_blank(int c)
{
	return c == ' ' || c == '\t';
}

/*
 * True when c, just read, ends the line: LF, the end of the file, or CR, which
 * takes an LF right after it along (CR LF is one line end, a lone CR another).
 */
static bool
ends_line(list_reader *reader, int c)
{
	if (c == '\n' || c == EOF)
		return true;
	if (c != '\r')
		return false;
	int after = next_byte(reader);
	if (after != '\n')
		give_back(reader, after);
	return true;
}

/* The value of hexadecimal digit c, either case; -1 when c is none. */
static int
hex_value(int c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/*
 * The byte of the escape \xHH at text[at], of text's length bytes; -1 when a
 * backslash there starts none, or no backslash is there.
 */
static int
escape_at(const char *text, size_t length, size_t at)
{
	if (length - at < 4 || text[at] != '\\' || text[at + 1] != 'x')
		return -1;
	int high = hex_value(text[at + 2]), low = hex_value(text[at + 3]);
	return high < 0 || low < 0 ? -1 : high * 16 + low;
}

/*
 * True when c, read just after a name, ends it: a blank or the line end,
 * which is given back (a line end as LF) for the command to find.
 */
static bool
ends_name(list_reader *reader, int c)
{
	if (is_blank(c)) {
		give_back(reader, c);
		return true;
	}
	if (!ends_line(reader, c))
		return false;
	give_back(reader, c == EOF ? EOF : '\n');
	return true;
}

/* Refuses the line, or the list, for the reason failure names, which no error number tells. */
static list_outcome
refuse(list_reader *reader, message failure)
{
	reader->refusal = failure;
	reader->refusal_status = -1;
	return LIST_REFUSED;
}

/* A picture name in quotes, the opening quote read: LIST_ENTRY, or refused. */
static list_outcome
read_quoted_name(list_reader *reader, list_entry *entry)
{
	size_t length = 0;

	for (int c; (c = next_byte(reader)) != '"';) {
		if (c == '\0')
			return refuse(reader, MSG_LIST_ZERO_BYTE);
		if (c == '\n' || c == '\r' || c == EOF)
			return refuse(reader, MSG_LIST_UNCLOSED_QUOTE);
		if (length == MAX_PICTURE_NAME)
			return refuse(reader, MSG_LIST_NAME_TOO_LONG);
		entry->picture[length++] = (char)c;
	}
	entry->picture[length] = '\0';
	if (length == 0)
		return refuse(reader, MSG_LIST_EMPTY_QUOTED_NAME);
	return ends_name(reader, next_byte(reader)) ? LIST_ENTRY :
						      refuse(reader, MSG_LIST_QUOTE_NOT_FOLLOWED_BY_BLANK);
}

/* A picture name up to a blank or the line end, its first byte c: LIST_ENTRY, or refused. */
static list_outcome
read_plain_name(list_reader *reader, list_entry *entry, int c)
{
	size_t length = 0;

	for (; !ends_name(reader, c); c = next_byte(reader)) {
		if (c == '\0')
			return refuse(reader, MSG_LIST_ZERO_BYTE);
		if (length == MAX_PICTURE_NAME)
			return refuse(reader, MSG_LIST_NAME_TOO_LONG);
		entry->picture[length++] = (char)c;
	}
	entry->picture[length] = '\0';
	return LIST_ENTRY;
}

/*
 * The command that the length bytes of a line's command stand for, into
 * entry. Text that is UTF-8, in a list whose text is UTF-8, is put in the
 * character set of the system's menus (command_of_text, on Windows the ANSI
 * code page); other bytes are taken as they are, those of a list in the ANSI
 * code page being already the menu's; either way each \xHH, ASCII that the conversion leaves
 * apart, is the byte HH. A command that cannot be held, holds a 0 byte or is
 * longer than MAX_COMMAND_LENGTH bytes is refused, in that order of checks
 * after the 0 byte.
 */
static list_outcome
stored_command(list_reader *reader, const char *literal, size_t length, list_entry *entry)
{
	/* ASCII with no backslash is itself in every character set a menu is in, and holds no escape. */
	bool plain = true;
	for (size_t i = 0; i < length; i++)
		plain &= (unsigned char)literal[i] < 0x80 && literal[i] != '\\';
	if (plain) {
		if (length > MAX_COMMAND_LENGTH)
			return refuse(reader, MSG_COMMAND_LENGTH);
		memcpy(entry->command, literal, length);
		entry->length = length;
		return LIST_ENTRY;
	}
	bool text = !reader->code_page && is_utf8(literal, length);
	bool held = true;
	std::string command, piece;

	/* Each run of text up to an escape or the end, then the escape's byte. */
	for (size_t at = 0, run = 0;; at++) {
		int escaped = at < length ? escape_at(literal, length, at) : -1;
		if (at < length && escaped < 0)
			continue;
		if (!text)
			command.append(literal + run, at - run);
		else if (command_of_text(literal + run, at - run, &piece))
			command += piece;
		else
			held = false;
		if (at == length)
			break;
		command += (char)escaped;
		run = at + 4;
		at += 3;
	}
	if (command.find('\0') != std::string::npos)
		return refuse(reader, MSG_LIST_ZERO_BYTE);
	if (!held)
		return refuse(reader, MSG_COMMAND_CODE);
	if (command.size() > MAX_COMMAND_LENGTH)
		return refuse(reader, MSG_COMMAND_LENGTH);
	memcpy(entry->command, command.data(), command.size());
	entry->length = command.size();
	return LIST_ENTRY;
}

/*
 * The command from the first non-blank byte after the name to the line end,
 * the whole line read. More than four bytes written for each byte stored
 * (\xHH, or a character of four bytes of UTF-8) cannot be a command.
 */
static list_outcome
read_command(list_reader *reader, list_entry *entry)
{
	char literal[4 * MAX_COMMAND_LENGTH + 1];
	size_t length = 0;
	bool zero = false;
	int c = next_byte(reader);

	while (is_blank(c))
		c = next_byte(reader);
	for (; !ends_line(reader, c); c = next_byte(reader)) {
		if (c == '\0')
			zero = true;
		else if (length < sizeof literal)
			literal[length++] = (char)c;
	}
	if (zero)
		return refuse(reader, MSG_LIST_ZERO_BYTE);
	if (length == sizeof literal)
		return refuse(reader, MSG_COMMAND_LENGTH);
	return stored_command(reader, literal, length, entry);
}

/* The picture's name of a list in the ANSI code page, as the UTF-8 it stands for: LIST_ENTRY, or refused. */
static list_outcome
name_from_code_page(list_reader *reader, list_entry *entry)
{
	std::string name = text_of_code_page(entry->picture, strlen(entry->picture));

	if (name.size() > MAX_PICTURE_NAME)
		return refuse(reader, MSG_LIST_NAME_TOO_LONG);
	memcpy(entry->picture, name.c_str(), name.size() + 1);
	return LIST_ENTRY;
}

/* The outcome of a line whose reading ended with outcome: a read failure or UTF-16 first. */
static list_outcome
line_outcome(list_reader *reader, list_outcome outcome)
{
	if (reader->failure_met) {
		refuse(reader, MSG_INPUT_FILE_READ);
		reader->refusal_status = reader->in_errno;
		return LIST_REFUSED;
	}
	return reader->utf16 ? refuse(reader, MSG_LIST_UTF16) : outcome;
}

list_outcome
read_list_entry(list_reader *reader, list_entry *entry)
{
	for (;;) {
		if (reader->utf16)
			return refuse(reader, MSG_LIST_UTF16);
		int c = next_byte(reader);
		if (c == EOF)
			return line_outcome(reader, LIST_END);
		reader->line++;
		while (is_blank(c))
			c = next_byte(reader);
		if (ends_line(reader, c))
			continue;
		if (c == '#') {
			while (!ends_line(reader, c))
				c = next_byte(reader);
			continue;
		}
		list_outcome named =
		    c == '"' ? read_quoted_name(reader, entry) : read_plain_name(reader, entry, c);
		if (named == LIST_ENTRY && reader->code_page)
			named = name_from_code_page(reader, entry);
		if (named != LIST_ENTRY)
			return line_outcome(reader, named);
		return line_outcome(reader, read_command(reader, entry));
	}
}

std::string
escape_command(const char *command, size_t length)
{
	std::string text;

	for (size_t i = 0; i < length; i++) {
		unsigned char c = (unsigned char)command[i];
		bool edge_space = c == ' ' && (i == 0 || i == length - 1);
		bool starts_escape = c == '\\' && i + 3 < length && command[i + 1] == 'x' &&
		    hex_value(command[i + 2]) >= 0 && hex_value(command[i + 3]) >= 0;
		if (c < 0x20 || c > 0x7E || edge_space || starts_escape) {
			char escape[5];
			snprintf(escape, sizeof escape, "\\x%02X", c);
			text += escape;
		} else {
			text += (char)c;
		}
	}
	return text;
}
