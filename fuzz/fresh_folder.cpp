/*
 * PM_VIEW as the fuzzer runs it: its folder is removed before each run, so
 * that every run takes its menu apart into a missing folder, as a user's
 * first take-apart does, and reaches the parts.
 */
#include <filesystem>
#include <system_error>

int viewer_main(int argc, char **argv);

int
main(int argc, char **argv)
{
	std::error_code ec;
	if (argc > 2)
		std::filesystem::remove_all(argv[2], ec);
	return viewer_main(argc, argv);
}
