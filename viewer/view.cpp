#include "view.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>

#include "frame.h"
#include "menu.h"
#include "menu_list.h"

static const char list_name[] = "menu.lst";
static const char page_name[] = "index.html";

/* The first line of every list PM_VIEW writes. */
static const char list_marker[] = "# PM_VIEW menu list: PM_MAKE menu.lst MENU.G rebuilds the menu";

/*
 * The text of the entries shown, written to standard output many entries at a
 * time: written one by one, they would cost a write each.
 */
static char shown[1 << 16];
static size_t shown_length;

static void
write_shown(void)
{
	write_text(shown, shown_length);
	shown_length = 0;
}

/* fail_with for a run that has shown entries: they go out first. */
[[noreturn]] static void
fail(message failure, int status)
{
	write_shown();
	fail_with(failure, status);
}

[[noreturn]] static void
fail_at(int64_t offset)
{
	write_shown();
	fail_with_number(MSG_MENU_DATA, offset, -1);
}

/*
 * Digits of the part numbers, the same for every part, so that name order is
 * entry order: enough for the most entries a menu of the file's size can
 * hold, and at least 3. A menu whose size cannot be told (a pipe) is taken to
 * be as large as an offset can be.
 */
static int
part_number_width(FILE *menu)
{
	int64_t size = tell_position(menu) >= 0 ? file_length(menu) : -1;

	if (size < 0)
		size = INT64_MAX;
	int width = 1;
	for (int64_t most = (size - IDENTIFIER_SIZE) / MIN_ENTRY_SIZE; most >= 10; most /= 10)
		width++;
	return width < 3 ? 3 : width;
}

/*
 * The folder the menu is taken apart into, which held nothing when the run
 * began, so that every file is created there under its own name, never over
 * another: the list, written a line at a time once its entry's parts are
 * whole, and its length so far.
 */
struct parts_folder {
	const char *folder;
	int width; /* of the part numbers */
	FILE *list;
	int64_t list_length;
	FILE *page; /* index.html, which a failure or an interruption removes */
	std::string page_path;
};

/* The name of part number's file with suffix: the same width for every part of the menu. */
static std::string
part_name(const parts_folder *parts, int64_t number, const char *suffix)
{
	char name[64];
	int length = snprintf(name, sizeof name, "entry-%0*" PRId64 ".%s", parts->width, number, suffix);

	return std::string(name, (size_t)length);
}

/*
 * Creates the file name in the folder, its removal armed until its
 * entry is whole, buffered in buffer (BUFSIZ bytes, its own while it is open):
 * a buffer the C library made itself would cost an fstat a file.
 */
static FILE *
begin_part(const parts_folder *parts, const std::string &name, std::string *path, char *buffer)
{
	*path = join_path(parts->folder, name.c_str());
	FILE *file = open_file(path->c_str(), "wbx");
	if (file == NULL)
		fail(MSG_OUTPUT_FILE_OPEN, errno);
	arm_removal(path->c_str());
	setvbuf(file, buffer, _IOFBF, BUFSIZ);
	return file;
}

/* The buffers of the part being written and of the page. */
static char part_buffer[BUFSIZ], page_buffer[BUFSIZ];

/*
 * Adds a line to the list in one write (the list is unbuffered); an
 * interruption or a failure cuts the list back to its whole lines.
 */
static void
add_list_line(parts_folder *parts, std::string line)
{
	line += text_line_end;
	if (fwrite(line.data(), 1, line.size(), parts->list) != line.size())
		fail(MSG_OUTPUT_FILE_WRITE, errno);
	parts->list_length += (int64_t)line.size();
	arm_cut(parts->list, parts->list_length);
}

/* Closes a part, whole; it stays once its entry's line is in the list. */
static void
end_part(FILE *file)
{
	if (!close_folder_file(file))
		fail(MSG_OUTPUT_FILE_WRITE, errno);
}

static void
put_le(unsigned char *bytes, uint32_t value, int size)
{
	for (int i = 0; i < size; i++)
		bytes[i] = (unsigned char)(value >> (8 * i));
}

/*
 * The picture as a 1-bit Windows BMP of 542 bytes: the two headers, a palette
 * of white (index 0) and black (index 1), so that a set raster bit is a black
 * pixel, and the rows bottom-up, each padded from 10 to 12 bytes.
 */
static void
write_bmp(FILE *out, const unsigned char *raster)
{
	enum { HEADERS = 14 + 40 + 2 * 4, STRIDE = 12, FILE_SIZE = HEADERS + STRIDE * PICTURE_HEIGHT };
	unsigned char head[HEADERS] = { 'B', 'M' };
	static const unsigned char padding[STRIDE - RASTER_ROW_SIZE] = {};

	put_le(head + 2, FILE_SIZE, 4);
	put_le(head + 10, HEADERS, 4);
	put_le(head + 14, 40, 4); /* biSize */
	put_le(head + 18, PICTURE_WIDTH, 4);
	put_le(head + 22, PICTURE_HEIGHT, 4);	       /* positive: stored bottom-up */
	put_le(head + 26, 1, 2);		       /* biPlanes */
	put_le(head + 28, 1, 2);		       /* biBitCount */
	put_le(head + 34, STRIDE * PICTURE_HEIGHT, 4); /* biSizeImage */
	put_le(head + 46, 2, 4);		       /* biClrUsed */
	put_le(head + 54, 0xFFFFFF, 4);		       /* index 0: white; index 1 stays black */
	fwrite(head, 1, sizeof head, out);
	for (int r = PICTURE_HEIGHT - 1; r >= 0; r--) {
		fwrite(raster + r * RASTER_ROW_SIZE, 1, RASTER_ROW_SIZE, out);
		fwrite(padding, 1, sizeof padding, out);
	}
}

/* text as HTML text: the characters that make markup written as references. */
static std::string
html_text(const std::string &text)
{
	std::string html;

	for (char c : text) {
		switch (c) {
		case '&':
			html += "&amp;";
			break;
		case '<':
			html += "&lt;";
			break;
		case '>':
			html += "&gt;";
			break;
		case '"':
			html += "&quot;";
			break;
		case '\'':
			html += "&#39;";
			break;
		default:
			html += c;
		}
	}
	return html;
}

/*
 * The page begins: one page of plain HTML and CSS that a browser opens from
 * the folder, with no script and nothing from elsewhere, showing the entries'
 * pictures side by side, each pixel drawn as a sharp 4 x 4 square.
 */
static void
begin_page(parts_folder *parts)
{
	static const char head[] =
	    "<!DOCTYPE html>\n"
	    "<html lang=\"en\">\n"
	    "<head>\n"
	    "<meta charset=\"utf-8\">\n"
	    "<title>PELMORA menu</title>\n"
	    "<style>\n"
	    "body { margin: 1em; background: #eee; color: #111; font-family: sans-serif; }\n"
	    "ol { display: flex; flex-wrap: wrap; gap: 1em; margin: 0; padding: 0; list-style: none; }\n"
	    "li { padding: 0.5em; background: #fff; border: 1px solid #bbb; }\n"
	    "img { display: block; width: 320px; height: 160px; image-rendering: crisp-edges;"
	    " image-rendering: pixelated; outline: 1px solid #ccc; }\n"
	    "p { margin: 0.4em 0 0; }\n"
	    "code { white-space: pre; }\n"
	    "</style>\n"
	    "</head>\n"
	    "<body>\n"
	    "<ol>\n";

	parts->page = begin_part(parts, page_name, &parts->page_path, page_buffer);
	fputs(head, parts->page);
}

static void
add_page_entry(parts_folder *parts, int64_t number, int64_t offset, const std::string &picture,
    const std::string &command)
{
	fprintf(parts->page,
	    "<li><img src=\"%s\" alt=\"picture of entry %" PRId64 "\" width=\"320\" height=\"160\">"
	    "<p>Entry %" PRId64 " at offset %" PRId64 "</p><p><code>%s</code></p></li>\n",
	    picture.c_str(), number, number, offset, html_text(command).c_str());
}

/* The page ends, whole: the number of entries, and where a menu that breaks off breaks. */
static void
end_page(parts_folder *parts, int64_t entries, int64_t broken_at)
{
	fprintf(parts->page, "</ol>\n<p>Entries: %" PRId64 "</p>\n", entries);
	if (broken_at >= 0)
		fprintf(parts->page, "<p>Whole up to offset %" PRId64 ", where the menu breaks off</p>\n",
		    broken_at);
	fputs("</body>\n</html>\n", parts->page);
	end_part(parts->page);
	disarm_removal(parts->page_path.c_str());
}

/*
 * Writes the entry's three parts, entry-NNN.pbm and entry-NNN.bmp, its
 * picture, and entry-NNN.g, the entry alone as a menu file, and then its line
 * of the list; a failure or an interruption before that line is whole removes
 * all three, so that every part left is named by the list.
 */
static void
write_parts(parts_folder *parts, int64_t number, int64_t offset, const menu_entry_data *entry,
    const std::string &command)
{
	static const char pbm_header[] = "P4\n80 40\n";
	std::string paths[3];

	/* The raster already is PBM's bit layout. */
	FILE *part = begin_part(parts, part_name(parts, number, "pbm"), &paths[0], part_buffer);
	fwrite(pbm_header, 1, sizeof pbm_header - 1, part);
	fwrite(entry->raster, 1, RASTER_SIZE, part);
	end_part(part);

	const std::string picture = part_name(parts, number, "bmp");
	part = begin_part(parts, picture, &paths[1], part_buffer);
	write_bmp(part, entry->raster);
	end_part(part);

	part = begin_part(parts, part_name(parts, number, "g"), &paths[2], part_buffer);
	write_file_identifier(part);
	write_menu_entry(part, entry->command, entry->length, entry->raster);
	end_part(part);

	add_page_entry(parts, number, offset, picture, command);

	/* The picture alone stands for the empty command. */
	std::string line = picture;
	if (entry->length > 0)
		line += " " + command;
	/* The line and its parts stay together, or go together. */
	block_interruptions();
	add_list_line(parts, line);
	for (const std::string &path : paths)
		disarm_removal(path.c_str());
	unblock_interruptions();
}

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
 * list spells it (escape_command), so that no byte of a menu file reaches the terminal as a
 * control, then its picture, two raster rows to a line, each line made
 * whole from the cell runs.
 */
static void
show_entry(int64_t number, int64_t offset, const menu_entry_data *entry, const std::string &command)
{
	if (sizeof shown - shown_length < ENTRY_TEXT_SIZE)
		write_shown();
	char *end = shown + shown_length;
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
	shown_length = (size_t)(end - shown);
}

void
view_entries(FILE *menu, const char *picture_folder)
{
	expect_file_identifier(menu);

	parts_folder parts = { picture_folder, part_number_width(menu), NULL, 0, NULL, std::string() };
	if (picture_folder != NULL) {
		/* Before anything is shown: a folder that holds anything may hold someone's edits. */
		if (!claim_empty_folder(picture_folder))
			fatal_error(MSG_OUTPUT_FILE_OPEN);
		std::string path = join_path(picture_folder, list_name);
		parts.list = open_file(path.c_str(), "wbx");
		if (parts.list == NULL)
			fatal_error(MSG_OUTPUT_FILE_OPEN);
		setvbuf(parts.list, NULL, _IONBF, 0);
		add_list_line(&parts, list_marker);
		begin_page(&parts);
	}

	make_cell_runs();
	menu_entry_data entry;
	int64_t offset = IDENTIFIER_SIZE;
	int64_t entries = 0;
	entry_status status;
	int64_t entry_offset;
	for (;;) {
		entry_offset = offset;
		status = read_menu_entry(menu, &offset, &entry);
		if (status != ENTRY_READ)
			break;
		entries++;
		/* The command as the list spells it, for the heading, the list and the page alike. */
		const std::string command = escape_command(entry.command, entry.length);
		show_entry(entries, entry_offset, &entry, command);
		if (picture_folder != NULL)
			write_parts(&parts, entries, entry_offset, &entry, command);
	}
	int read_error = errno; /* the failed read's, for READ_FAILED */

	/* Where a menu that breaks off breaks: just after its last whole entry, where truncate -s cuts it. */
	int64_t whole_up_to = status == MENU_BROKEN ? entry_offset : -1;
	if (whole_up_to >= 0) {
		/* A write that fails here is not what the run fails of. */
		write_shown();
		printf("Whole up to offset %" PRId64 ", where the menu breaks off\n", whole_up_to);
	}

	/* The list of the entries before a tear is the way back to a damaged menu: it stays, on disk. */
	if (picture_folder != NULL) {
		end_page(&parts, entries, whole_up_to);
		disarm_cut();
		if (!close_folder_file(parts.list) || !sync_folder_files(picture_folder))
			fail(MSG_OUTPUT_FILE_WRITE, errno);
		work_is_whole();
	}
	if (status == READ_FAILED)
		fail(MSG_INPUT_FILE_READ, read_error);
	if (status == MENU_BROKEN)
		fail_at(offset);

	close_file(menu);
	write_shown();
	printf("Entries: %" PRId64 "\n", entries);
	if (fflush(stdout) != 0 || ferror(stdout))
		fatal_error(MSG_OUTPUT_FILE_WRITE);
}
