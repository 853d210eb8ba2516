/* PM_MAKE: builds a whole menu file from a menu list in one run. */
#include "frame.h"
#include "make.h"

static const char tool_name[] = "PELMORA MENU.G Make Tool";
static const char usage[] = "PM_MAKE _ListFile_ [_OutputFile_]\n";
static const char default_output[] = "MENU.G";

int
main(int argc, char **argv)
{
	start_run(&argc, &argv);
	print_banner(tool_name);
	check_command_line(argc, argv, 2, usage);

	const char *list_path = argv[1];
	FILE *list = open_file(list_path, "rb");
	if (list == NULL)
		fatal_error(MSG_INPUT_FILE_OPEN);

	const char *output_path = argc > 2 ? argv[2] : default_output;
	if (same_file(list_path, output_path))
		fail_with(MSG_SAME_FILE, -1);
	/* The new menu is made under a name of its own beside the output, and replaces it whole. */
	replacement output;
	if (!begin_replacement(&output, output_path))
		fatal_error(MSG_OUTPUT_FILE_OPEN);

	make_menu(&output, list, list_path);
	finish_run();
}
