#include "parts.h"

#include <cerrno>
#include <cinttypes>

#include "bmp.h"
#include "frame.h"

static const char list_name[] = "menu.lst";
static const char page_name[] = "index.html";

/* The first line of every list PM_VIEW writes. */
static const char list_marker[] = "# PM_VIEW menu list: PM_MAKE menu.lst MENU.G rebuilds the menu";

/* The buffers of the part being written and of the page. */
static char part_buffer[BUFSIZ], page_buffer[BUFSIZ];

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

/* The name of part number's file with suffix: the same width for every part of the menu. */
static std::string
part_name(const parts_folder *parts, int64_t number, const char *suffix)
{
	char name[64];
	int length = snprintf(name, sizeof name, "entry-%0*" PRId64 ".%s", parts->width, number, suffix);

	return std::string(name, (size_t)length);
}

/*
 * Creates the file name in the folder, kept among the files removed until its
 * entry is whole, buffered in buffer (BUFSIZ bytes, its own while it is open):
 * a buffer the C library made itself would cost an fstat a file.
 */
static FILE *
begin_part(const parts_folder *parts, const std::string &name, std::string *path, char *buffer)
{
	*path = join_path(parts->folder, name.c_str());
	FILE *file = open_file(path->c_str(), "wbx");
	if (file == NULL)
		fatal_error(MSG_OUTPUT_FILE_OPEN);
	arm_removal(path->c_str());
	setvbuf(file, buffer, _IOFBF, BUFSIZ);
	return file;
}

/*
 * Adds a line to the list in one write (the list is unbuffered); an
 * interruption or a failure cuts the list back to its whole lines.
 */
static void
add_list_line(parts_folder *parts, std::string line)
{
	line += text_line_end;
	if (fwrite(line.data(), 1, line.size(), parts->list) != line.size())
		fatal_error(MSG_OUTPUT_FILE_WRITE);
	parts->list_length += (int64_t)line.size();
	arm_cut(parts->list, parts->list_length);
}

/* Closes a part, whole; it stays once its entry's line is in the list. */
static void
end_part(FILE *file)
{
	if (!close_folder_file(file))
		fatal_error(MSG_OUTPUT_FILE_WRITE);
}

/* Fails for the folder claim_empty_folder refused, saying why where it can tell. */
[[noreturn]] static void
refuse_folder(const char *folder)
{
	switch (folder[0] != '\0' ? errno : 0) {
	case ENOTEMPTY:
		fail_with(MSG_OUTPUT_FOLDER_NOT_EMPTY, ENOTEMPTY);
	case ENOTDIR:
		fail_with(MSG_OUTPUT_NOT_A_FOLDER, ENOTDIR);
	case ENOENT:
		fail_with(MSG_OUTPUT_NO_PARENT_FOLDER, ENOENT);
	default:
		/* The empty name names no folder at all. */
		fatal_error(MSG_OUTPUT_FILE_OPEN);
	}
}

void
open_parts(parts_folder *parts, const char *folder, FILE *menu)
{
	*parts = { folder, part_number_width(menu), NULL, 0, NULL, std::string() };
	/* A folder that holds anything may hold someone's edits. */
	if (!claim_empty_folder(folder))
		refuse_folder(folder);
	std::string path = join_path(folder, list_name);
	parts->list = open_file(path.c_str(), "wbx");
	if (parts->list == NULL)
		fatal_error(MSG_OUTPUT_FILE_OPEN);
	setvbuf(parts->list, NULL, _IONBF, 0);
	add_list_line(parts, list_marker);
	parts->page = begin_part(parts, page_name, &parts->page_path, page_buffer);
}

std::string
write_parts(parts_folder *parts, int64_t number, const menu_entry_data *entry, const std::string &command)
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
	return picture;
}

void
close_parts(parts_folder *parts)
{
	end_part(parts->page);
	disarm_removal(parts->page_path.c_str());
	disarm_cut();
	if (!close_folder_file(parts->list) || !sync_folder_files(parts->folder))
		fatal_error(MSG_OUTPUT_FILE_WRITE);
	work_is_whole();
}
