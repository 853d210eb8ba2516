#include "view.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>

#include "frame.h"
#include "menu.h"
#include "menu_list.h"
#include "page.h"
#include "parts.h"

/*
 * The text of four columns of two raster rows, four cells of a space or a
 * half or full block, for each pair of nibbles: the upper row's in the high
 * four bits.
 */
struct cell_run {
	char bytes[12];
	size_t length;
};
static cell_run cell_runs[256];

static void
make_cell_runs(void)
{
	static const char *const cells[4] = { " ", "\u2584", "\u2580", "\u2588" };

	for (int pair = 0; pair < 256; pair++) {
		/* Two rows whose first four pixels are the pair's. */
		unsigned char rows[2 * RASTER_ROW_SIZE] = {};
		rows[0] = (unsigned char)(pair & 0xF0);
		rows[RASTER_ROW_SIZE] = (unsigned char)(pair << 4);
		cell_run *run = &cell_runs[pair];
		run->length = 0;
		for (int x = 0; x < 4; x++) {
			const char *cell = cells[raster_bit(rows, x, 0) * 2 + raster_bit(rows, x, 1)];
			memcpy(run->bytes + run->length, cell, strlen(cell));
			run->length += strlen(cell);
		}
	}
}

/*
 * The most text one entry shows: its heading, with each command byte as
 * \xHH, and 20 lines of 80 cells of up to 3 bytes; and room for a whole
 * cell run copied at the end.
 */
enum {
	HEADING_SIZE = 96 + 4 * MAX_COMMAND_LENGTH,
	ENTRY_TEXT_SIZE =
	    HEADING_SIZE + PICTURE_HEIGHT / 2 * (3 * PICTURE_WIDTH + 1) + sizeof cell_run::bytes,
};

/*
 * Shows the entry: a heading, with command, the entry's command as the menu
 * list spells it (escape_command), so that no byte of a menu file reaches the
 * terminal as a control, then its picture, two raster rows to a line, each
 * line made whole from the cell runs.
 */
static void
show_entry(int64_t number, int64_t offset, const menu_entry_data *entry, const std::string &command)
{
	static char text[ENTRY_TEXT_SIZE];
	char *end = text;

	end += snprintf(end, HEADING_SIZE, "Entry %" PRId64 " at offset %" PRId64 ": %d byte%s: %s\n", number,
	    offset, (int)entry->length, entry->length == 1 ? "" : "s", command.c_str());
	for (int y = 0; y < PICTURE_HEIGHT; y += 2) {
		const unsigned char *upper = entry->raster + y * RASTER_ROW_SIZE;
		const unsigned char *lower = upper + RASTER_ROW_SIZE;
		for (int i = 0; i < RASTER_ROW_SIZE; i++) {
			const cell_run *left = &cell_runs[(upper[i] & 0xF0) | lower[i] >> 4];
			const cell_run *right = &cell_runs[(upper[i] << 4 & 0xF0) | (lower[i] & 0x0F)];
			memcpy(end, left->bytes, sizeof left->bytes);
			end += left->length;
			memcpy(end, right->bytes, sizeof right->bytes);
			end += right->length;
		}
		*end++ = '\n';
	}
	write_text(text, (size_t)(end - text));
}

/* Shows a line of text. */
static void
show_line(const std::string &line)
{
	write_text(line.data(), line.size());
	write_text("\n", 1);
}

/* Opens the parts folder, and begins the page in it. */
static void
open_folder(parts_folder *parts, const char *folder, FILE *menu, const char *menu_name)
{
	open_parts(parts, folder, menu);
	begin_page(parts->page, menu_name);
}

/* Shows the entry and, with a folder (parts not NULL), takes it apart and adds it to the page. */
static void
view_entry(parts_folder *parts, int64_t number, int64_t offset, const menu_entry_data *entry)
{
	/* The command as the list spells it, for the heading, the list and the page alike. */
	const std::string command = escape_command(entry->command, entry->length);

	show_entry(number, offset, entry, command);
	if (parts != NULL) {
		const std::string picture = write_parts(parts, number, entry, command);
		add_page_entry(parts->page, number, offset, picture, entry->length, command);
	}
}

/* How the walk through a menu's entries ended. */
struct menu_walk {
	entry_status status;  /* of the read that ended it */
	int64_t entries;      /* read whole */
	int64_t end_offset;   /* where the entry that was not read began */
	int64_t break_offset; /* for MENU_BROKEN, the first byte out of place */
	int read_error;	      /* for READ_FAILED, the error number of the read */
};

/* Reads the entries from the one after the identifier on, and views each, up to the first that is not read whole. */
static menu_walk
view_each_entry(FILE *menu, parts_folder *parts)
{
	menu_walk walk = { ENTRY_READ, 0, IDENTIFIER_SIZE, IDENTIFIER_SIZE, 0 };
	menu_entry_data entry;

	make_cell_runs();
	for (;;) {
		walk.end_offset = walk.break_offset;
		walk.status = read_menu_entry(menu, &walk.break_offset, &entry);
		if (walk.status == READ_FAILED)
			walk.read_error = errno;
		if (walk.status != ENTRY_READ)
			return walk;
		view_entry(parts, ++walk.entries, walk.end_offset, &entry);
	}
}

/*
 * Shows where a menu that breaks off breaks, just after its last whole
 * entry, where truncate -s cuts it; returns that offset, or -1 for a menu
 * that does not.
 */
static int64_t
show_break(const menu_walk *walk)
{
	if (walk->status != MENU_BROKEN)
		return -1;
	show_line("Whole up to offset " + std::to_string(walk->end_offset) + ", where the menu breaks off");
	return walk->end_offset;
}

/*
 * Ends the page and closes the folder, on disk: with the list of the entries
 * before a tear, the way back to a damaged menu, it stays.
 */
static void
close_folder(parts_folder *parts, int64_t entries, int64_t whole_up_to)
{
	end_page(parts->page, entries, whole_up_to);
	close_parts(parts);
}

/* Fails a walk that did not reach the menu's end; otherwise closes the menu and shows the count. */
static void
end_walk(FILE *menu, const menu_walk *walk)
{
	if (walk->status == READ_FAILED)
		fail_with(MSG_INPUT_FILE_READ, walk->read_error);
	if (walk->status == MENU_BROKEN)
		fail_with_number(MSG_MENU_DATA, walk->break_offset, -1);
	close_file(menu);
	show_line("Entries: " + std::to_string(walk->entries));
}

void
view_entries(FILE *menu, const char *menu_name, const char *picture_folder)
{
	expect_file_identifier(menu);
	/* Before anything is shown. */
	parts_folder folder, *parts = NULL;
	if (picture_folder != NULL) {
		parts = &folder;
		open_folder(parts, picture_folder, menu, menu_name);
	}
	const menu_walk walk = view_each_entry(menu, parts);
	const int64_t whole_up_to = show_break(&walk);
	if (parts != NULL)
		close_folder(parts, walk.entries, whole_up_to);
	end_walk(menu, &walk);
}
