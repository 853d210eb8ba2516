/* PM_RAVI: appends the menu entries of an add-file to a base menu file. */
#include "append.h"
#include "frame.h"

static const char tool_name[] = "PELMORA MENU.G Add Tool";
static const char usage[] = "PM_RAVI _AddFile_ [_BaseFile_]\n";
static const char default_base[] = "MENU.G";

int
main(int argc, char **argv)
{
	start_run(&argc, &argv);
	print_banner(tool_name);
	check_command_line(argc, argv, 2, usage);

	// Opened before the base, because mode "a+b" creates a missing file: a mistyped add-file name
	// then leaves no empty base behind.
	FILE *add = open_file(argv[1], "rb");
	if (add == NULL)
		fatal_error(MSG_INPUT_FILE_OPEN);

	const char *base_path = argc > 2 ? argv[2] : default_base;
	FILE *base = open_file(base_path, "a+b");
	if (base == NULL)
		fatal_error(MSG_OUTPUT_FILE_OPEN);

	// A file appended to itself would keep growing ahead of the copy loop's reads, which would
	// then never reach its end.
	if (same_file(argv[1], base_path))
		fail_with(MSG_SAME_FILE, -1);

	append_entries(base, base_path, add);
	finish_run();
}
