/* PM_VIEW: shows and checks the entries of a menu file, and takes them apart into files. */
#include "frame.h"
#include "view.h"

static const char tool_name[] = "PELMORA MENU.G View Tool";
static const char usage[] = "PM_VIEW _MenuFile_ [_PictureFolder_]\n";

int
main(int argc, char **argv)
{
	start_run(&argc, &argv);
	print_banner(tool_name);
	check_command_line(argc, argv, 2, usage);

	FILE *menu = open_file(argv[1], "rb");
	if (menu == NULL)
		fatal_error(MSG_INPUT_FILE_OPEN);

	const char *folder = argc > 2 ? argv[2] : NULL;
	view_entries(menu, argv[1], folder);
	finish_run();
}
